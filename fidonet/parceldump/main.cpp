// parceldump PktName > TxtName
#include "fidonet/common/command_line.h"
#include "fidonet/common/line_writer.h"
#include "fidonet/parceldump/packet.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
    {
        // The inner block ends the writer's life before FlushOutput runs, so nothing is written
        // through it after the flush.
        fidonet::LineWriter out(fidonet::StandardOutputSink());
        fidonet::RunParceldump(fidonet::FileArgument(argc, argv), out);
    }
    platform::FlushOutput();
    return 0;
}

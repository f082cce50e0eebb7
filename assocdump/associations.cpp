// ExportAssociations over this machine's registry and file system.
#include "assocdump/associations.h"

#include "assocdump/registry_view.h"
#include "assocdump/scan.h"

namespace assocdump {

void ExportAssociations(const std::string& fileName, int writeMode) {
    Machine machine = OpenMachine();
    ExportAssociationsFrom(*machine.registry, *machine.files, fileName, writeMode);
}

}  // namespace assocdump

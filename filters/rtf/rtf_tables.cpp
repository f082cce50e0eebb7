/*
 * Flags the presence slots of the table's names; repeating it changes nothing.
 */
#include "filters/rtf/rtf_tables.h"

namespace lexivo::rtf {

void fillPresence() {
    for (const ControlWord& row : controlWords) {
        wordPresence[wordHash(row.name)] = 1;
    }
    presenceReady = true;
}

}  // namespace lexivo::rtf

/*
 * Searches by opening the keys one after another and hands that search to the exporter as a
 * function; the indexed choice calls the exporter without one.
 */
#include "assocdump/testing/reference_search.h"

#include "assocdump/scan.h"

namespace assocdump_test {

std::size_t LiteralNamingKey(assocdump::RegistryView& registry,
                             const std::vector<std::string>& classList,
                             const std::string& className) {
    const std::string prefix = assocdump::ClassesKey;
    std::string named;
    for (std::size_t k = 0; k < classList.size(); ++k) {
        // The string is still empty at the start of each round, since a filled one has already
        // returned. A class that no key names costs a read of the whole list.
        assocdump::ReadOpen(registry, prefix + "\\" + classList[k], className, &named);
        if (!named.empty()) return k;
    }
    return assocdump::NoNamingKey;
}

void ExportWith(ExtensionSearch search, assocdump::RegistryView& registry,
                assocdump::FileView& files, const std::string& fileName, int writeMode) {
    if (search == ExtensionSearch::Literal) {
        assocdump::ExportAssociationsWith(registry, files, fileName, writeMode, LiteralNamingKey);
    } else {
        assocdump::ExportAssociationsFrom(registry, files, fileName, writeMode);
    }
}

}  // namespace assocdump_test

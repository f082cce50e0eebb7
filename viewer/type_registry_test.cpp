// The type registry over the test plug-ins of peeler/testfilters, and the
// viewer's choice between a plug-in's UTF-8 reading and its single-byte text.
#include "viewer/type_registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "testing/paths.h"
#include "viewer/test_support.h"
#include "viewer/viewer.h"

namespace viewer {
namespace {

using test::MemorySink;
using test::RefusingSink;
using test::Scratch;

const std::string BuiltPlugins = lexivo::test::TestProgramFolder() + "peeler_plugins/";

// A Filters folder of its own holding copies of these test plug-ins (not
// tf_record, which would write beside the test).
class TestPlugins {
  public:
    TestPlugins() : path(scratch.Path("Filters") + "/") {
        std::filesystem::create_directory(scratch.Path("Filters"));
        for (const char* name : {"tf_unicode", "tf_unionly", "tf_prefix", "tf_upper", "tf_three",
                                 "tf_dupa", "tf_dupb"}) {
            std::filesystem::copy_file(BuiltPlugins + name + ".dll", path + name + ".dll");
        }
    }
    Scratch scratch;
    const std::string path;
};

// The system's libraries, with a folder search that gives the names asked
// for in the order asked for.
class OrderedFolder final : public peeler::LibrarySystem {
  public:
    explicit OrderedFolder(std::vector<std::string> names) : names(std::move(names)) {}
    platform::LibraryHandle Load(const std::string& path) override {
        return system.Load(path);
    }
    void* FindExport(platform::LibraryHandle library, const char* name) override {
        return system.FindExport(library, name);
    }
    void Unload(platform::LibraryHandle library) override { system.Unload(library); }
    SearchHandle FindFirst(const std::string&, std::uint32_t, std::string* name) override {
        next = 0;
        return FindNext(this, name) ? this : nullptr;
    }
    bool FindNext(SearchHandle, std::string* name) override {
        if (next == names.size()) return false;
        *name = names[next++];
        return true;
    }
    void FindClose(SearchHandle) override {}

  private:
    peeler::LibrarySystem& system = peeler::SystemLibraries();
    std::vector<std::string> names;
    std::size_t next = 0;
};

TEST(TypeRegistry, EachExtensionHasOneHandler) {
    const TestPlugins plugins;
    const std::string& filters = plugins.path;
    TypeRegistry registry(peeler::SystemLibraries(), filters);
    const struct {
        const char* file;
        const char* library;  // empty: a FidoNet printer, null: not handled
        bool codePage;
        bool unicode;
    } cases[] = {
        {"a.Uni", "tf_unicode.dll", true, true},
        {"a.uno", "tf_unionly.dll", false, true},  // passed over by peeler's catalogue
        {"a.upc", "tf_upper.dll", true, false},
        {"a.prf", "tf_unicode.dll", true, true},  // preferred to tf_prefix
        {"a.msg", "", false, false},
        {"a.PKT", "", false, false},
        {"a.tri", nullptr, false, false},  // lacks an export
        {"a.txt", nullptr, false, false},
        {"README", nullptr, false, false},
    };
    for (const auto& c : cases) {
        const FileType* type = registry.Find(c.file);
        if (c.library == nullptr) {
            EXPECT_EQ(type, nullptr) << c.file;
            continue;
        }
        ASSERT_NE(type, nullptr) << c.file;
        if (*c.library == '\0') {
            EXPECT_NE(type->handler, Handler::Document) << c.file;
            EXPECT_EQ(type->charset, "CP437") << c.file;
            continue;
        }
        EXPECT_EQ(type->handler, Handler::Document) << c.file;
        EXPECT_EQ(type->libraryPath, filters + c.library) << c.file;
        EXPECT_EQ(type->codePageReading, c.codePage) << c.file;
        EXPECT_EQ(type->unicodeReading, c.unicode) << c.file;
        const LoadedPlugin* plugin = registry.Load(*type);
        ASSERT_NE(plugin, nullptr) << c.file;
        EXPECT_EQ(plugin->createAs != nullptr, c.unicode) << c.file;
        EXPECT_EQ(plugin->element.CreateFilteredStream != nullptr, c.codePage) << c.file;
        EXPECT_EQ(registry.Load(*type), plugin) << "loaded once";
    }
    const std::vector<std::string> mc = McExtensions(registry);
    for (const char* ext : {"uni", "uno", "prf", "msg", "pkt"}) {
        EXPECT_NE(std::find(mc.begin(), mc.end(), ext), mc.end()) << ext;
    }
}

TEST(TypeRegistry, TheUnicodeReadingIsPreferredInEitherFolderOrder) {
    const TestPlugins plugins;
    const std::string& filters = plugins.path;
    for (const auto& order : {std::vector<std::string>{"tf_prefix.dll", "tf_unicode.dll"},
                              std::vector<std::string>{"tf_unicode.dll", "tf_prefix.dll"}}) {
        OrderedFolder folder(order);
        TypeRegistry registry(folder, filters);
        const FileType* type = registry.Find("x.prf");
        ASSERT_NE(type, nullptr);
        EXPECT_EQ(type->libraryPath, filters + "tf_unicode.dll") << order[0];
    }
    // Among plug-ins alike, the first found serves, as in peeler.
    OrderedFolder folder({"tf_dupb.dll", "tf_dupa.dll"});
    TypeRegistry registry(folder, filters);
    ASSERT_NE(registry.Find("x.dup"), nullptr);
    EXPECT_EQ(registry.Find("x.dup")->libraryPath, filters + "tf_dupb.dll");
}

TEST(TypeRegistry, ViewerReadsTheUnicodeTextWhereAPluginOffersIt) {
    // tf_unicode and tf_unionly give their source unchanged as UTF-8, three
    // bytes a call; the single-byte text of tf_unicode, tf_prefix and
    // tf_upper is the source with ASCII letters upper-cased.
    const std::string utf8 = "Привет\x1B\r\nмир ok\r";
    const std::string shownUtf8 = "Привет^[\nмир ok\n";
    const std::string cp1251 = "\xCF\xF0\xE8\xE2\xE5\xF2 ok\r";
    const struct {
        const char* what;
        const char* file;
        std::string bytes;
        const char* charset;  // --charset, or none
        std::string shown;
    } cases[] = {
        {"UTF-8 reading", "a.uni", utf8, nullptr, shownUtf8},
        {"UTF-8 reading only", "a.uno", utf8, nullptr, shownUtf8},
        {"UTF-8 reading preferred", "a.prf", utf8, nullptr, shownUtf8},
        {"bytes that do not decode", "b.uni", "a\xFF\xC3", nullptr, "a\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"no UTF-8 reading: the guess", "a.upc", "caf\xE9\r", nullptr, "CAF\xC3\xA9\n"},
        {"a forced set reads the single-byte text", "c.uni", cp1251, "CP1251", "Привет OK\n"},
        {"a forced set where there is none", "c.uno", utf8, "CP1251", shownUtf8},
    };
    const TestPlugins plugins;
    const Scratch& scratch = plugins.scratch;
    ViewerSetup setup;
    setup.filterFolder = plugins.path;
    for (const auto& c : cases) {
        const std::string path = scratch.Put(c.file, c.bytes);
        std::vector<std::string> args = {path};
        if (c.charset != nullptr) args.insert(args.begin(), std::string("--charset=") + c.charset);
        MemorySink out, err;
        EXPECT_EQ(RunViewer(args, setup, out, err), 0) << c.what << ": " << err.text;
        EXPECT_EQ(out.text, c.shown) << c.what;
        EXPECT_EQ(err.text, "") << c.what;
    }
}

// A filter that fails after its first block: the read error, and where
// standard output refused that block, the write error too, which ends the
// run before the next file.
TEST(TypeRegistry, AFilterFailingAfterRefusedTextEndsInTheWriteError) {
    Scratch scratch;
    std::filesystem::create_directory(scratch.Path("Filters"));
    std::filesystem::copy_file(BuiltPlugins + "tf_midfail.dll",
                               scratch.Path("Filters") + "/tf_midfail.dll");
    ViewerSetup setup;
    setup.filterFolder = scratch.Path("Filters") + "/";
    const std::string path = scratch.Put("a.mid", "some text");
    const std::string readError = "lexivo-view: " + path + ": read error\n";
    const std::string writeError = "lexivo-view: write error on standard output\n";
    const struct {
        const char* what;
        std::vector<std::string> args;
        bool refusing;
        const char* shown;
        std::string messages;
    } cases[] = {
        {"output taken", {path}, false, "SOME TEXT", readError},
        {"output refused", {path}, true, "", readError + writeError},
        {"output refused, two files", {path, path}, true, "", readError + writeError},
    };
    for (const auto& c : cases) {
        MemorySink out, err;
        RefusingSink refusing;
        ByteSink& sink = c.refusing ? static_cast<ByteSink&>(refusing) : out;
        EXPECT_EQ(RunViewer(c.args, setup, sink, err), 1) << c.what;
        EXPECT_EQ(out.text, c.shown) << c.what;
        EXPECT_EQ(err.text, c.messages) << c.what;
    }
}

}  // namespace
}  // namespace viewer

/*
 * Checks the filter catalogue against a scripted in-memory folder of libraries, which counts loads
 * and unloads, and then against real plug-in files. A typical test adds libraries to the fake,
 * runs ScanFilters to register their extensions, looks names up with FindFilterElem, and compares
 * the catalogue's lists with the fake's counters. The scan has to come first, because lookups work
 * from what it registered. LoadedFiltersTest begins with twenty held filters, so its tests go
 * straight to order and eviction. The last tests cover ELF image fitting and the 32-bit record
 * layout.
 */
#include "peeler/filters.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "peeler/test_support.h"
#include "platform/elf_image.h"

namespace peeler {
namespace {

// ---------------------------------------------------------------------------
// A pretend folder of libraries behind the catalogue's seam.

const char* CurrentList = nullptr;  // the list of the library last asked for it

// All fake libraries share this one function, so the result depends on which library was last
// asked for the export. A caller must read the list before looking up the same export in another
// library, or it gets that library's list instead.
const char* LEXIVO_CALL FakeGetExtensions() { return CurrentList; }
// Create, read and close exist so that FindExport has non-null addresses to hand out. The
// catalogue tests compare the stored pointers with null, so the bodies just report success and,
// for a read, zero bytes.
lexivo::ResultCode LEXIVO_CALL FakeCreate(lexivo::FilteredStream*) { return 0; }
lexivo::ResultCode LEXIVO_CALL FakeRead(lexivo::FilteredStream*, void*, std::uint32_t,
                                        std::uint32_t* Produced) {
    *Produced = 0;
    return 0;
}
lexivo::ResultCode LEXIVO_CALL FakeClose(lexivo::FilteredStream*) { return 0; }

// One scripted library. Its list is a run of zero-terminated entries closed by an empty one:
// "HTM\0HTML\0" holds HTM, HTML, and then the literal's own terminator as the closing entry.
// Without the written \0 at the end, a reader looking for the closing entry would run past the
// literal.
struct FakeLibrary {
    const char* list = "\0";
    // When false, Load returns null and no counter moves.
    bool loadable = true;
    // Hides the create export alone, so the library loads but offers three of the four functions.
    bool lacksCreate = false;
};

// Implements the library seam in memory. Paths lead to scripted libraries, handles lead back to
// paths, and the counters let a test prove that each load was paired with an unload. The scripts
// are read at the time of each call, so a test can change an entry of libraries after the scan to
// imitate a file that changed on disk.
class FakeLibraries final : public LibrarySystem {
  public:
    // Folder order is insertion order.
    void Add(const std::string& name, FakeLibrary library) {
        // The search yields bare names, so order keeps those; Load receives a full path, so
        // libraries is keyed by one, such as F/html.dll.
        order.push_back(name);
        libraries[Folder + name] = library;
    }

    platform::LibraryHandle Load(const std::string& path) override {
        auto found = libraries.find(path);
        if (found == libraries.end() || !found->second.loadable) return nullptr;
        ++loads[path];
        ++loaded;
        handles.push_back(path);
        // A handle is a one-based position in handles: the first load gives 1, so a successful
        // load is never null. Loading one path twice gives two different handles that lead back to
        // the same path.
        return reinterpret_cast<platform::LibraryHandle>(handles.size());
    }
    void* FindExport(platform::LibraryHandle library, const char* name) override {
        // Indexing the map adds no entry here, because a handle exists only for a path that Load
        // has already found in it.
        const FakeLibrary& lib = libraries[PathOf(library)];
        const std::string wanted = name;
        if (wanted == lexivo::GetFilterExtensionsName) {
            // Points the shared function at this library's list at lookup time; the function
            // itself has no way to tell which library it is called for.
            CurrentList = lib.list;
            return reinterpret_cast<void*>(FakeGetExtensions);
        }
        if (wanted == lexivo::CreateFilteredStreamName) {
            return lib.lacksCreate ? nullptr : reinterpret_cast<void*>(FakeCreate);
        }
        if (wanted == lexivo::ReadFilteredStreamName) return reinterpret_cast<void*>(FakeRead);
        if (wanted == lexivo::CloseFilteredStreamName) return reinterpret_cast<void*>(FakeClose);
        return nullptr;
    }
    void Unload(platform::LibraryHandle library) override {
        ++unloads[PathOf(library)];
        // The entry in handles stays, so later handles keep their numbers and a count of zero here
        // means every load has been undone.
        --loaded;
    }
    SearchHandle FindFirst(const std::string& pattern, std::uint32_t mask,
                           std::string* name) override {
        searchedPattern = pattern;
        searchedMask = mask;
        // A missing folder and an empty one look alike to the caller. There is no search handle in
        // either case, so there is nothing to close.
        if (folderMissing || order.empty()) return nullptr;
        // Entry 0 is handed out here, so FindNext goes on from 1. The cursor belongs to the fake,
        // not to the handle, so one search must end before the next begins.
        next = 1;
        *name = order[0];
        return this;
    }
    bool FindNext(SearchHandle, std::string* name) override {
        if (next >= order.size()) return false;
        *name = order[next++];
        return true;
    }
    void FindClose(SearchHandle) override { ++searchesClosed; }

    std::string PathOf(platform::LibraryHandle library) const {
        // A null handle would wrap round to the largest index, and at() then throws instead of
        // reading outside the vector.
        return handles.at(reinterpret_cast<std::size_t>(library) - 1);
    }

    static inline const std::string Folder = "F/";
    std::vector<std::string> order;
    std::map<std::string, FakeLibrary> libraries;
    std::vector<std::string> handles;
    std::map<std::string, int> loads, unloads;
    int loaded = 0;  // libraries loaded now
    bool folderMissing = false;
    std::string searchedPattern;
    std::uint32_t searchedMask = 0;
    int searchesClosed = 0;
    std::size_t next = 0;
};

// Keeps the order of FilterList, so comparing the result checks the order of registration as well
// as the extensions.
std::vector<std::string> Extensions(const Filters& catalogue) {
    std::vector<std::string> result;
    for (const auto& element : catalogue.FilterList) result.push_back(element->Extension);
    return result;
}

// ---------------------------------------------------------------------------

TEST(ExtensionIndex, KnownValues) {
    // Pins exact results, so a change in the calculation shows even if it stays in range. The
    // texts carry their dot and are in upper case, the form in which the catalogue stores
    // extensions. Empty text has an index too.
    const struct {
        const char* text;
        std::uint32_t index;
    } cases[] = {{".HTM", 491}, {".HTML", 970}, {".RTF", 315}, {".WPD", 2054}, {"", 1}};
    for (const auto& c : cases) EXPECT_EQ(ExtensionIndex(c.text), c.index) << c.text;
}

TEST(ExtensionIndex, AlwaysInsideTheTable) {
    std::string text;
    for (int i = 0; i < 5000; ++i) {
        // The multiplier spreads the numbers, giving texts from ".0" and ".7919" up to
        // ".39587081", so both short and longer inputs are covered.
        text = "." + std::to_string(i * 7919);
        EXPECT_LT(ExtensionIndex(text), ExtPresenceSize);
    }
}

// Backslash, slash and colon all end the file name part, on every system. That is why "a.b:c" has
// no extension: its dot lies before the colon. Letter case is kept, and a final dot counts as an
// extension of its own.
TEST(FileExtension, TakesThePartFromTheLastDotOfTheFileName) {
    const struct {
        const char* name;
        const char* extension;
    } cases[] = {
        {"report.htm", ".htm"},
        {"REPORT.Htm", ".Htm"},
        {"archive.tar.gz", ".gz"},
        {"noextension", ""},
        {"trailing.", "."},
        {"dir.v1\\readme", ""},
        {"C:\\dir.v1\\file.txt", ".txt"},
        {"a.b:c", ""},
        {"dir.v1/readme", ""},
        {".hidden", ".hidden"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(FileExtension(c.name), c.extension) << c.name;
}

// Entries lose their blanks, turn to upper case and get a dot in front: "  rtf \t" becomes ".RTF".
// An entry that already has a dot gets a second one, and a blank entry becomes "." alone. An empty
// list, a library without the create export and one that fails to load add nothing. The result
// follows folder order.
TEST(Catalogue, ScanRegistersEveryAnnouncedExtensionAndUnloadsEachLibrary) {
    FakeLibraries fake;
    fake.Add("html.dll", {"HTM\0HTML\0"});
    fake.Add("blanks.dll", {"  rtf \t\0"});
    fake.Add("empty.dll", {"\0"});
    fake.Add("dot.dll", {".WPD\0"});
    fake.Add("three.dll", {"TRI\0", true, true});
    fake.Add("broken.dll", {"BRK\0", false});
    fake.Add("blank.dll", {" \0"});
    Filters catalogue(fake, FakeLibraries::Folder);
    catalogue.ScanFilters(FakeLibraries::Folder + "*.DLL");

    EXPECT_EQ(fake.searchedPattern, "F/*.DLL");
    EXPECT_EQ(fake.searchedMask, 63u);
    EXPECT_EQ(fake.searchesClosed, 1);
    EXPECT_EQ(Extensions(catalogue),
              (std::vector<std::string>{".HTM", ".HTML", ".RTF", "..WPD", "."}));
    EXPECT_EQ(catalogue.FilterList[0]->LibraryPath, "F/html.dll");
    EXPECT_EQ(catalogue.FilterList[2]->LibraryPath, "F/blanks.dll");
    for (const auto& element : catalogue.FilterList) {
        // Discovery reads the lists and lets the libraries go, so a fresh element knows its path
        // but has no handle, no uses and no function pointers until a lookup loads it.
        EXPECT_EQ(element->LibraryHandle, nullptr);
        EXPECT_EQ(element->UseCount, 0);
        EXPECT_EQ(element->CreateFilteredStream, nullptr);
    }
    EXPECT_EQ(fake.loaded, 0) << "discovery leaves nothing loaded";
    // The library without the create export does get loaded, since its exports can't be checked
    // otherwise. It must be unloaded again although it registers nothing.
    EXPECT_EQ(fake.loads["F/three.dll"], 1);
    EXPECT_EQ(fake.unloads["F/three.dll"], 1);
    EXPECT_TRUE(catalogue.Present(".HTM"));
    // Present answers by table slot, so this also relies on .TRI not sharing a slot with one of
    // the registered extensions.
    EXPECT_FALSE(catalogue.Present(".TRI"));
}

TEST(Catalogue, MissingFolderOrNullListRegistersNothing) {
    FakeLibraries fake;
    fake.folderMissing = true;
    Filters catalogue(fake, FakeLibraries::Folder);
    catalogue.ScanFilters(FakeLibraries::Folder + "*.DLL");
    EXPECT_TRUE(catalogue.FilterList.empty());
    // The search never opened, so closing it would pass a null search handle.
    EXPECT_EQ(fake.searchesClosed, 0);
    EXPECT_EQ(catalogue.FindFilterElem("a.htm"), &catalogue.PassThroughElem);

    FakeLibraries nullList;
    // A null list differs from an empty one: the export exists and is called, but returns no text
    // at all. The library must still be unloaded.
    nullList.Add("null.dll", {nullptr});
    Filters other(nullList, FakeLibraries::Folder);
    other.ScanFilters(FakeLibraries::Folder + "*.DLL");
    EXPECT_TRUE(other.FilterList.empty());
    EXPECT_EQ(nullList.loaded, 0);
}

TEST(Catalogue, LookupByExtensionInAnyCase) {
    FakeLibraries fake;
    fake.Add("html.dll", {"HTM\0HTML\0"});
    fake.Add("blank.dll", {" \0"});
    Filters catalogue(fake, FakeLibraries::Folder);
    catalogue.ScanFilters("F/*.DLL");

    const struct {
        const char* name;
        const char* library;  // empty: pass-through
    } cases[] = {
        {"a.htm", "F/html.dll"}, {"B.HTM", "F/html.dll"},
        {"c.Htm", "F/html.dll"}, {"x.tar.html", "F/html.dll"},
        {"d.htm.gz", ""},        {"dir.htm\\file", ""},
        {"noext", ""},           {"ends.", "F/blank.dll"},
        {"a.rtf", ""},
    };
    for (const auto& c : cases) {
        FilterElemType* element = catalogue.FindFilterElem(c.name);
        ASSERT_NE(element, nullptr);
        // The pass-through element has an empty path, so one comparison covers both kinds of case.
        EXPECT_EQ(element->LibraryPath, c.library) << c.name;
        if (element->LibraryPath.empty()) {
            EXPECT_EQ(element, &catalogue.PassThroughElem);
        } else {
            EXPECT_NE(element->LibraryHandle, nullptr);
            EXPECT_NE(element->ReadFilteredStream, nullptr);
        }
    }
    // Three lookups of .HTM share one load; .HTML is an element of its own.
    EXPECT_EQ(fake.loads["F/html.dll"], 3);
    // The uses come from a.htm, B.HTM and c.Htm; x.tar.html counts for the .HTML element.
    EXPECT_EQ(catalogue.FilterList[0]->UseCount, 3);
    // Pass-through uses are counted too: d.htm.gz, the file inside dir.htm, noext and a.rtf.
    EXPECT_EQ(catalogue.PassThroughElem.UseCount, 4);
    // The table counts elements, not files: .HTM and .HTML come from one library but take a place
    // each, and "." takes the third.
    EXPECT_EQ(catalogue.LoadedCount, 3);
}

// The presence table can say yes for an extension nobody announced, when two texts have the same
// index. The lookup must then compare the text itself, or a file would go to a filter for another
// extension.
TEST(Catalogue, SharedPresenceSlotStillComparesTheText) {
    FakeLibraries fake;
    fake.Add("html.dll", {"HTM\0"});
    Filters catalogue(fake, FakeLibraries::Folder);
    catalogue.ScanFilters("F/*.DLL");
    std::string twin;
    // Tries .X0, .X1 and so on until one falls into the slot of .HTM. The candidates are in upper
    // case already, so the lookup below works on the same text that was indexed here.
    for (int i = 0; twin.empty(); ++i) {
        std::string candidate = ".X" + std::to_string(i);
        if (ExtensionIndex(candidate) == ExtensionIndex(".HTM")) twin = candidate;
    }
    ASSERT_TRUE(catalogue.Present(twin));
    EXPECT_EQ(catalogue.FindFilterElem("file" + twin), &catalogue.PassThroughElem);
    EXPECT_EQ(fake.loads["F/html.dll"], 1) << "nothing loaded for the twin";
}

TEST(Catalogue, FirstOfTwoLibrariesWithTheSameExtensionServes) {
    FakeLibraries fake;
    fake.Add("first.dll", {"HTM\0"});
    fake.Add("second.dll", {"htm\0"});
    Filters catalogue(fake, FakeLibraries::Folder);
    catalogue.ScanFilters("F/*.DLL");
    // Duplicates are not merged at registration. Both elements stay in the list, and the earlier
    // one wins at lookup.
    ASSERT_EQ(catalogue.FilterList.size(), 2u);
    EXPECT_EQ(catalogue.FindFilterElem("a.htm")->LibraryPath, "F/first.dll");
    // With a single lookup made, place 0 of the loaded table is the element just returned.
    // Releasing it lets FreeUnusedFilters drop it.
    catalogue.ReleaseFilterElem(catalogue.LoadedFilters[0]);
    catalogue.FreeUnusedFilters();
    EXPECT_EQ(fake.loads["F/second.dll"], 1) << "loaded only during discovery";
}

TEST(Catalogue, LibraryThatCanNoLongerBeLoadedGivesPassThrough) {
    FakeLibraries fake;
    fake.Add("gone.dll", {"HTM\0"});
    fake.Add("half.dll", {"RTF\0"});
    Filters catalogue(fake, FakeLibraries::Folder);
    catalogue.ScanFilters("F/*.DLL");
    // Both libraries were sound during the scan. The first now fails to load at all; the second
    // loads but lacks an export, so it must be unloaded again and its element left without a
    // handle.
    fake.libraries["F/gone.dll"].loadable = false;
    fake.libraries["F/half.dll"].lacksCreate = true;
    EXPECT_EQ(catalogue.FindFilterElem("a.htm"), &catalogue.PassThroughElem);
    EXPECT_EQ(catalogue.FindFilterElem("a.rtf"), &catalogue.PassThroughElem);
    EXPECT_EQ(fake.loaded, 0);
    EXPECT_EQ(catalogue.LoadedCount, 0);
    EXPECT_EQ(catalogue.FilterList[1]->LibraryHandle, nullptr);
}

// Twenty-one libraries E00 ... E20, one extension each.
class LoadedFiltersTest : public ::testing::Test {
  protected:
    // Registers all twenty-one libraries but looks up the first twenty, so E20 is known and not
    // loaded. Each lookup adds one use, and the tests free places by releasing elements from held.
    void SetUp() override {
        for (int i = 0; i <= 20; ++i) {
            // The added zero byte ends the entry, and the terminator from c_str() ends the list.
            lists.push_back(Name(i) + std::string(1, '\0'));
        }
        // Runs as a second loop because the fake keeps raw pointers into these strings. Growing
        // lists could move short strings and leave earlier pointers dangling, so the vector must
        // be complete first.
        for (int i = 0; i <= 20; ++i) fake.Add(Name(i) + ".dll", {lists[i].c_str()});
        catalogue.ScanFilters("F/*.DLL");
        for (int i = 0; i < 20; ++i) {
            held.push_back(catalogue.FindFilterElem("file." + Name(i)));
            ASSERT_EQ(held.back()->Extension, "." + Name(i));
        }
    }
    // Pads to two digits, so 7 gives E07 and 12 gives E12, and every extension has the same
    // length.
    static std::string Name(int i) { return (i < 10 ? "E0" : "E") + std::to_string(i); }
    std::string Order() const {
        std::string order;
        for (int i = 0; i < catalogue.LoadedCount; ++i) {
            // Drops the ".E", so .E07 shows as "07 ".
            order += catalogue.LoadedFilters[i]->Extension.substr(2) + " ";
        }
        return order;
    }

    std::vector<std::string> lists;
    FakeLibraries fake;
    // Declared after fake because it is constructed with it and goes on calling it; members are
    // destroyed in reverse order, so the fake outlives the catalogue.
    Filters catalogue{fake, FakeLibraries::Folder};
    std::vector<FilterElemType*> held;  // held[i] is E<i>
};

// Each lookup puts its element at the front, so held[i] sits at place 19 - i. The tests below
// count their places from this.
TEST_F(LoadedFiltersTest, TwentyHeldFillTheTableMostRecentFirst) {
    EXPECT_EQ(catalogue.LoadedCount, 20);
    EXPECT_EQ(Order(), "19 18 17 16 15 14 13 12 11 10 09 08 07 06 05 04 03 02 01 00 ");
    EXPECT_EQ(fake.loaded, 20);
}

// The library is loaded before the lack of a free place turns it away, which explains the second
// load and the matching unload. The table must come out of the attempt unchanged.
TEST_F(LoadedFiltersTest, TwentyFirstWhileAllHeldGetsPassThrough) {
    const std::string before = Order();
    EXPECT_EQ(catalogue.FindFilterElem("file.E20"), &catalogue.PassThroughElem);
    EXPECT_EQ(fake.loads["F/E20.dll"], 2);  // discovery and this one attempt
    EXPECT_EQ(fake.unloads["F/E20.dll"], 2);
    EXPECT_EQ(catalogue.FilterList[20]->LibraryHandle, nullptr);
    EXPECT_EQ(Order(), before);
    EXPECT_EQ(fake.loaded, 20);
}

TEST_F(LoadedFiltersTest, ReleasedLeastRecentlyUsedDropsOutAtTheEnd) {
    catalogue.ReleaseFilterElem(held[0]);  // place 19
    FilterElemType* element = catalogue.FindFilterElem("file.E20");
    EXPECT_EQ(element->Extension, ".E20");
    EXPECT_EQ(element->UseCount, 1);
    EXPECT_EQ(Order(), "20 19 18 17 16 15 14 13 12 11 10 09 08 07 06 05 04 03 02 01 ");
    // One unload belongs to discovery, the other to the eviction.
    EXPECT_EQ(fake.unloads["F/E00.dll"], 2);
    EXPECT_EQ(held[0]->LibraryHandle, nullptr);
    EXPECT_EQ(held[0]->ReadFilteredStream, nullptr);
    // Back to registered: a later lookup loads it afresh.
    catalogue.ReleaseFilterElem(held[1]);
    // The eviction kept the element itself, so the same pointer comes back. E01, released just
    // before and now at the end, makes the room. The three loads of E00 are discovery, SetUp and
    // this lookup.
    EXPECT_EQ(catalogue.FindFilterElem("again.E00"), held[0]);
    EXPECT_EQ(fake.loads["F/E00.dll"], 3);
}

// Unlike an eviction at the end of the table, the newcomer takes the place of the released entry
// and does not move to the front: E20 stands at place 5, where E14 was, and all others stay put.
TEST_F(LoadedFiltersTest, ReleasedEntryInsideTheTableIsReplacedInPlace) {
    catalogue.ReleaseFilterElem(held[14]);  // place 5
    catalogue.FindFilterElem("file.E20");
    EXPECT_EQ(Order(), "19 18 17 16 15 20 13 12 11 10 09 08 07 06 05 04 03 02 01 00 ");
    EXPECT_EQ(fake.unloads["F/E14.dll"], 2);
    EXPECT_EQ(fake.loaded, 20);
}

// Places 0 to 6 move down by one to fill the gap, and the entries behind place 7 stay. The second
// use means the element needs two releases before it can be dropped.
TEST_F(LoadedFiltersTest, HitMovesToTheFrontWithoutLoading) {
    const int loadsBefore = fake.loads["F/E12.dll"];
    FilterElemType* element = catalogue.FindFilterElem("x.e12");  // place 7
    EXPECT_EQ(element, held[12]);
    EXPECT_EQ(element->UseCount, 2);
    EXPECT_EQ(Order(), "12 19 18 17 16 15 14 13 11 10 09 08 07 06 05 04 03 02 01 00 ");
    EXPECT_EQ(fake.loads["F/E12.dll"], loadsBefore);
}

TEST_F(LoadedFiltersTest, FreeUnusedFiltersKeepsOnlyWhatIsHeld) {
    for (int i : {0, 3, 4, 19}) catalogue.ReleaseFilterElem(held[i]);
    catalogue.FreeUnusedFilters();
    EXPECT_EQ(catalogue.LoadedCount, 16);
    EXPECT_EQ(Order(), "18 17 16 15 14 13 12 11 10 09 08 07 06 05 02 01 ");
    // Four released elements go, and so does E20, which was registered but never looked up: 21 - 5
    // = 16.
    EXPECT_EQ(catalogue.FilterList.size(), 16u);
    EXPECT_EQ(fake.loaded, 16);
    for (const auto& element : catalogue.FilterList) EXPECT_EQ(element->UseCount, 1);
    // The presence table is clear: every lookup is a pass-through now.
    EXPECT_EQ(catalogue.FindFilterElem("x.E05"), &catalogue.PassThroughElem);
}

TEST_F(LoadedFiltersTest, ShutdownUnloadsOnlyTheUnheld) {
    for (int i = 1; i < 20; ++i) catalogue.ReleaseFilterElem(held[i]);
    catalogue.Shutdown();
    EXPECT_TRUE(catalogue.FilterList.empty());
    EXPECT_EQ(fake.loaded, 1) << "the held library stays loaded";
    // The list is empty by now, yet held[0] is still read, so a held element must outlive its
    // place in FilterList.
    EXPECT_NE(held[0]->LibraryHandle, nullptr);
    catalogue.Shutdown();  // a second call changes nothing
    EXPECT_EQ(fake.loaded, 1);
}

// ---------------------------------------------------------------------------
// The same rules through real libraries built for the tests.

TEST(CatalogueWithRealLibraries, DiscoversTheTestPlugins) {
    Filters catalogue(SystemLibraries(), test::PluginFolder());
    catalogue.ScanFilters(test::PluginFolder() + "*.DLL");
    std::map<std::string, std::vector<std::string>> libraries;  // extension -> paths
    for (const auto& element : catalogue.FilterList) {
        libraries[element->Extension].push_back(element->LibraryPath);
        EXPECT_EQ(element->LibraryHandle, nullptr);
    }
    EXPECT_EQ(libraries[".UPC"], std::vector<std::string>{test::PluginPath("tf_upper")});
    EXPECT_EQ(libraries[".UPX"], std::vector<std::string>{test::PluginPath("tf_upper")});
    EXPECT_EQ(libraries[".HTM"], std::vector<std::string>{test::PluginPath("tf_blanks")});
    EXPECT_EQ(libraries["."], std::vector<std::string>{test::PluginPath("tf_blanks")});
    EXPECT_EQ(libraries["..DOT"], std::vector<std::string>{test::PluginPath("tf_leadingdot")});
    EXPECT_EQ(libraries[".DUP"].size(), 2u);
    EXPECT_EQ(libraries.count(".TRI"), 0u) << "a library lacking an export is skipped";
    EXPECT_EQ(libraries.count(".UNO"), 0u) << "the Unicode reading alone is not one of the four";
    EXPECT_EQ(libraries[".UNI"], std::vector<std::string>{test::PluginPath("tf_unicode")});
    EXPECT_EQ(libraries[".PRF"].size(), 2u);
    for (const char* ext : {".BAD", ".MID", ".OVF", ".REC"}) EXPECT_EQ(libraries[ext].size(), 1u);
    for (const auto& element : catalogue.FilterList) {
        EXPECT_NE(element->LibraryPath, test::PluginPath("tf_emptylist"));
        EXPECT_NE(element->LibraryPath, test::PluginPath("tf_three"));
    }

    // The first of the two DUP libraries in folder order serves.
    FilterElemType* dup = catalogue.FindFilterElem("x.dup");
    // Compares with the first path found in this run, not a fixed name, since either library may
    // come first.
    EXPECT_EQ(dup->LibraryPath, libraries[".DUP"][0]);
    FilterElemType* upper = catalogue.FindFilterElem("x.Upc");
    ASSERT_EQ(upper->LibraryPath, test::PluginPath("tf_upper"));
    ASSERT_NE(upper->LibraryHandle, nullptr);
    // The comparison stops at the first zero byte, so it sees the first entry; UPX follows it in
    // the same list.
    EXPECT_STREQ(upper->GetFilterExtensions(), "UPC");
    // The last dot decides, so the lookup asks for .DOT while the registered text is ..DOT. Such
    // an entry can't be reached by any file name.
    EXPECT_EQ(catalogue.FindFilterElem("x..dot"), &catalogue.PassThroughElem);
    EXPECT_EQ(catalogue.LoadedCount, 2);
    catalogue.ReleaseFilterElem(dup);
    catalogue.FreeUnusedFilters();
    EXPECT_EQ(catalogue.LoadedCount, 1);
    catalogue.ReleaseFilterElem(upper);
}

TEST(CatalogueWithRealLibraries, MissingFolderMeansPassThrough) {
    test::ScratchFolder scratch;
    // The folder is named but not created, and the trailing separator lets file names and patterns
    // be appended directly.
    const std::string folder = scratch / ("Filters" + std::string(1, platform::PathSeparator()));
    Filters catalogue(SystemLibraries(), folder);
    catalogue.ScanFilters(folder + "*.DLL");
    EXPECT_TRUE(catalogue.FilterList.empty());
    EXPECT_EQ(catalogue.FindFilterElem("a.upc"), &catalogue.PassThroughElem);
}

// On 32-bit Windows a stdcall function is by default exported as _Name@bytes, with the size of its
// arguments: @0 for none, @4 for one pointer. The catalogue asks for plain names, so plug-ins must
// export those.
TEST(CatalogueWithRealLibraries, ExportsAreFoundByTheirUndecoratedNames) {
    platform::LibraryHandle library = platform::LoadLibraryByPath(test::PluginPath("tf_upper"));
    ASSERT_NE(library, nullptr);
    for (const char* name : {lexivo::GetFilterExtensionsName, lexivo::CreateFilteredStreamName,
                             lexivo::ReadFilteredStreamName, lexivo::CloseFilteredStreamName}) {
        EXPECT_NE(platform::FindExport(library, name), nullptr) << name;
    }
    EXPECT_EQ(platform::FindExport(library, "_GetFilterExtensions@0"), nullptr);
    EXPECT_EQ(platform::FindExport(library, "_CreateFilteredStream@4"), nullptr);
    platform::UnloadLibrary(library);

    platform::LibraryHandle three = platform::LoadLibraryByPath(test::PluginPath("tf_three"));
    ASSERT_NE(three, nullptr);
    EXPECT_EQ(platform::FindExport(three, lexivo::CloseFilteredStreamName), nullptr);
    platform::UnloadLibrary(three);
}

// Each bad entry is tried twice: beside a good library during the scan, where it must not disturb
// the others, and then in place of the good library after the scan, where the lookup must fall
// back to pass-through.
TEST(CatalogueWithRealLibraries, WhatCannotBeLoadedIsPassedOver) {
    for (const test::UnloadableEntry& entry : test::UnloadableEntries()) {
        test::ScratchFolder scratch;
        const std::string folder = scratch.Path();
        std::filesystem::copy_file(test::PluginPath("tf_upper"), folder + "tf_upper.dll");
        if (!entry.make(folder + entry.name)) continue;  // not on this system
        EXPECT_EQ(platform::LoadLibraryByPath(folder + entry.name), nullptr) << entry.what;

        Filters catalogue(SystemLibraries(), folder);
        catalogue.ScanFilters(folder + "*.DLL");
        EXPECT_EQ(Extensions(catalogue), (std::vector<std::string>{".UPC", ".UPX"})) << entry.what;

        // The same entry in place of the chosen library, after discovery.
        std::filesystem::remove(folder + "tf_upper.dll");
        ASSERT_TRUE(entry.make(folder + "tf_upper.dll")) << entry.what;
        EXPECT_EQ(catalogue.FindFilterElem("x.upc"), &catalogue.PassThroughElem) << entry.what;
        EXPECT_EQ(catalogue.LoadedCount, 0) << entry.what;
    }
}

TEST(ElfImage, PrefixesOfARealPluginFitFromTheEndOfItsLoadableSegments) {
    const std::string whole = test::ReadBytes(test::BuiltFilter("bracesieve"));
    // Octal is needed here: a hexadecimal escape would take the E as another digit.
    if (whole.compare(0, 4, "\177ELF") != 0) GTEST_SKIP() << "the plug-ins are not ELF files";
    // The first value follows the pointer size: 2 is the ELF class of 64-bit files and 1 that of
    // 32-bit files.
    const platform::ElfTarget build{sizeof(void*) == 8 ? std::uint8_t{2} : std::uint8_t{1}, 1, 0};
    // Every length from the whole file down to some point fits, and none below it.
    std::size_t shortest = whole.size() + 1;
    // The body runs from the full size down to 0. Because shortest starts one above the full size,
    // the first fitting length passes the same check as the others: each must be exactly one below
    // the last that fitted.
    for (std::size_t n = whole.size() + 1; n-- > 0;) {
        auto readAt = [&whole, n](std::uint64_t offset, void* buffer, std::size_t count) {
            // Testing offset first keeps n - offset from wrapping below zero, and comparing count
            // with the difference avoids an overflowing sum.
            if (offset > n || count > n - offset) return false;
            std::memcpy(buffer, whole.data() + offset, count);
            return true;
        };
        const bool fits = platform::ElfImageFits(n, readAt, build);
        if (fits) {
            ASSERT_EQ(shortest, n + 1) << n << " bytes fit, though " << shortest - 1 << " did not";
            shortest = n;
        }
    }
    // If no length had fitted, shortest would still be one above the size and fail here.
    EXPECT_LE(shortest, whole.size()) << "the whole plug-in fits";
    EXPECT_GT(shortest, 5000u) << "its first 5,000 bytes do not";
}

// Pointers take four bytes here, so the members lie four apart up to ReservedTail at 24, and 284 -
// 24 leaves 260 bytes from there to the end. Plug-ins share this record with the host, so a moved
// member would break them.
TEST(FilteredStreamRecord, HasTheFixedLayoutOn32BitImages) {
    if (sizeof(void*) != 4) GTEST_SKIP() << "the fixed layout holds for 32-bit images";
    EXPECT_EQ(sizeof(lexivo::FilteredStream), 284u);
    EXPECT_EQ(offsetof(lexivo::FilteredStream, HostSource), 4u);
    EXPECT_EQ(offsetof(lexivo::FilteredStream, FilterState), 8u);
    EXPECT_EQ(offsetof(lexivo::FilteredStream, GetSourceSize), 12u);
    EXPECT_EQ(offsetof(lexivo::FilteredStream, SeekSource), 16u);
    EXPECT_EQ(offsetof(lexivo::FilteredStream, ReadSource), 20u);
    EXPECT_EQ(offsetof(lexivo::FilteredStream, ReservedTail), 24u);
}

}  // namespace
}  // namespace peeler

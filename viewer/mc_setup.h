// lexivo-view --mc-setup and --mc-remove: sections in Midnight Commander's
// extension file (mc.ext.ini, format 4.0 of mc 4.8.29) that make F3 show the
// viewer's types as text, and their removal.
//
// mc reads only one extension file: the user's when it exists, else the
// system's. So the user's file is made from the system's when it is missing,
// and the new sections go before every other section, because mc uses the
// first section that matches a file for all its actions. For the same reason
// each new section carries the Open and Edit commands of the section mc
// picked for the type before (see AddViewerSections), so that Enter and F4
// do what they did. The sections stand between two comment lines, which mc
// ignores and --mc-remove looks for.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error_codes.h"
#include "viewer/recoder.h"

namespace viewer {

// F3 runs the viewer; a file it does not take (no output, exit status 1, as
// less wants it) is shown as it is.
inline constexpr std::string_view McViewCommand = "%view{ascii} lexivo-view %f || cat %f";
inline constexpr std::string_view McSectionPrefix = "lexivo-view ";
// The lines around the added sections.
inline constexpr std::string_view McBeginLine =
    "# Added by lexivo-view --mc-setup: F3 shows these files as text; "
    "lexivo-view --mc-remove takes them out.";
inline constexpr std::string_view McEndLine = "# End of the sections of lexivo-view --mc-setup.";

// Whether a PCRE pattern, as mc's Regex and Type keys hold it, finds a match
// in text: false also for a pattern that does not compile and for a search
// that would take more than a small bounded effort.
bool McRegexFinds(std::string_view pattern, bool ignoreCase, std::string_view text);

// The result of editing the text of an mc.ext.ini.
struct McExtEdit {
    std::string text;                  // the whole new text
    std::vector<std::string> added;    // extensions whose sections were added
    std::vector<std::string> present;  // extensions that had one already
    bool removed = false;              // sections of lexivo-view were taken out
};

// Adds the sections for each extension (lower case, without dot) that the
// text has no "[lexivo-view EXT]" for; the sections of an earlier
// lexivo-view, which had no closing line, are replaced. false, with *error,
// when the text is not an extension file of format 4.0 (no [mc.ext.ini]
// with Version=4.0).
//
// Which commands a section carries is judged as mc judges a file named
// "file.EXT" (the name stands for every file of the type; a section that
// tells files of one extension apart by the rest of their name is judged by
// this one): the sections are read in order, as mc reads them, the first
// that matches by Shell or Regex gives the commands (through its Include),
// and [Default] answers when none does. A section with a Type key matches
// by the output of `file`, which only a real file has: each such section met
// on the way is copied before the main ones, with Type kept and a Regex for
// the extensions it stands before, so that mc still picks it for exactly
// the files of those types it picked it for before.
bool AddViewerSections(std::string_view iniText, const std::vector<std::string>& extensions,
                       McExtEdit* edit, std::string* error);

// Takes out what AddViewerSections added, the lines around included, so
// that the text is again what it was (or the sections of an earlier
// lexivo-view). Without them the text stays as it is (edit->removed false);
// false, with *error, when the opening line is there but its closing line
// is not.
bool RemoveViewerSections(std::string_view iniText, McExtEdit* edit, std::string* error);

// How the setup writes files: the platform's calls, unless a test puts in
// others (a disk that fills up).
struct McFileWriter {
    std::function<platform::ErrorCode(const std::string& path, std::string_view bytes,
                                      std::uint32_t mode, std::string* temporary)>
        writeBeside;
    std::function<platform::ErrorCode(const std::string& from, const std::string& to)> rename;
    std::function<platform::ErrorCode(const std::string& path)> remove;
};
McFileWriter PlatformFileWriter();

// Where the extension files are.
struct McPlaces {
    std::string userFile;                  // empty: no home folder known
    std::vector<std::string> systemFiles;  // the first that can be read is the template
    std::string searchPath;                // PATH, to tell whether mc will find lexivo-view
    McFileWriter writer = PlatformFileWriter();
};

// $XDG_CONFIG_HOME/mc/mc.ext.ini when that is an absolute path, else
// $HOME/.config/mc/mc.ext.ini; empty when neither is known.
std::string UserExtFile(const char* home, const char* xdgConfigHome);

// The system files mc falls back on, in its order.
std::vector<std::string> SystemExtFiles();

// The whole of --mc-setup and of --mc-remove; what they did goes to out,
// failures to err. Return the exit status.
int RunMcSetup(const McPlaces& places, const std::vector<std::string>& extensions, ByteSink& out,
               ByteSink& err);
int RunMcRemove(const McPlaces& places, ByteSink& out, ByteSink& err);

}  // namespace viewer

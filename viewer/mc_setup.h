// lexivo-view --mc-setup: sections in Midnight Commander's extension file
// (mc.ext.ini, format 4.0 of mc 4.8.29) that make F3 show the viewer's types
// as text.
//
// mc reads only one extension file: the user's when it exists, else the
// system's. So the user's file is made from the system's when it is missing,
// and the new sections go before every other section, because mc uses the
// first section that matches a file for all its actions. For the same reason
// each new section keeps the Open and Edit commands of the section that
// matched the extension by name before, so that Enter and F4 do what they did.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "viewer/recoder.h"

namespace viewer {

inline constexpr std::string_view McViewCommand = "%view{ascii} lexivo-view %f";
inline constexpr std::string_view McSectionPrefix = "lexivo-view ";

// The result of adding the viewer's sections to the text of an mc.ext.ini.
struct McExtEdit {
    std::string text;                  // the whole new text
    std::vector<std::string> added;    // extensions whose sections were added
    std::vector<std::string> present;  // extensions that had one already
};

// Adds a section "[lexivo-view EXT]" for each extension (lower case,
// without dot) that the text has none for. false, with *error, when the text
// is not an extension file of format 4.0 (no [mc.ext.ini] with Version=4.0).
bool AddViewerSections(std::string_view iniText, const std::vector<std::string>& extensions,
                       McExtEdit* edit, std::string* error);

// Where the extension files are.
struct McPlaces {
    std::string userFile;                  // empty: no home folder known
    std::vector<std::string> systemFiles;  // the first that can be read is the template
    std::string searchPath;                // PATH, to tell whether mc will find lexivo-view
};

// $XDG_CONFIG_HOME/mc/mc.ext.ini when that is an absolute path, else
// $HOME/.config/mc/mc.ext.ini; empty when neither is known.
std::string UserExtFile(const char* home, const char* xdgConfigHome);

// The system files mc falls back on, in its order.
std::vector<std::string> SystemExtFiles();

// The whole of --mc-setup; what it did goes to out, failures to err.
// Returns the exit status.
int RunMcSetup(const McPlaces& places, const std::vector<std::string>& extensions, ByteSink& out,
               ByteSink& err);

}  // namespace viewer

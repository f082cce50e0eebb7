// The About box's three lines, the same on every platform.
#pragma once

namespace assocdump {

inline constexpr const char* AboutYearAndAuthor = "(C) 2026 The Lexivo developers";
inline constexpr const char* AboutWebAddress = "https://www.morvane.example/";
inline constexpr const char* AboutEmail = "e-mail: dev@morvane.example";

}  // namespace assocdump

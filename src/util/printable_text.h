// Text from a model file or the import library (names, messages, paths),
// made safe to print: it stays on one line and cannot steer a terminal.
#pragma once

#include <string>
#include <string_view>

// `text` with every byte that could break the line or reach the terminal
// as a command escaped: line feed, carriage return and tab as \n, \r, \t;
// every other control character, every byte that is not part of valid
// UTF-8, and every character that reorders or hides text (bidirectional
// controls, line separators, zero-width marks) as \xNN, one per byte.
// Printable ASCII and other valid UTF-8 pass unchanged.
std::string printable(std::string_view text);

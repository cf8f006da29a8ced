// How the simulated machine compares the names it keeps (registry keys and
// values, files, printers, drivers, monitors): without regard to letter
// case, folded as the system folds ASCII and Latin-1 letters.
#pragma once

#include <string>

namespace sim {

char16_t FoldChar(char16_t c);
bool EqualNoCase(const std::u16string& a, const std::u16string& b);
int CompareNoCase(const std::u16string& a, const std::u16string& b);

}  // namespace sim

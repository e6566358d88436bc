#pragma once

namespace vx {

// Qt's own texts (a text field's pop-up menu, standard buttons) in Japanese, like the rest
// of the interface, when the Qt translations are installed. True when they were found.
bool InstallJapaneseQtTexts();

} // namespace vx

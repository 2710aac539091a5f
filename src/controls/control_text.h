// The white-space rules of the control lines and names. White space is the Unicode space
// separators and the tab; line breaks are LF, VT, FF, CR, NEL, LS and PS. Texts are UTF-8; pure.
#pragma once

#include <string>
#include <string_view>

namespace vantle::controls {

// `text` without white space at both ends; with `lineBreaks` also without line breaks there.
std::string trimmed(std::string_view text, bool lineBreaks);

// The pieces between runs of white space and line breaks, joined by single spaces.
std::string collapsed(std::string_view text);

// Every line break (a CR LF pair as one) replaced by one space.
std::string lineBreaksAsSpaces(std::string_view text);

}  // namespace vantle::controls

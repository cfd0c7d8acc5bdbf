// Bound controls show their variables through pictures and read typed text back.
#include <algorithm>

#include "platform/rt/date_time.h"
#include "platform/rt/fixed_string.h"
#include "platform/rt/picture.h"
#include "platform/ui/detail/runtime_impl.h"

namespace ov::ui::detail {

std::string formatValue(const Binding& b, std::string_view picture) {
  if (picture.empty()) return b.text();
  rt::PictureKind kind = rt::pictureKind(picture);
  if (kind == rt::PictureKind::String || kind == rt::PictureKind::Invalid) {
    // An entry shows its text without the padding of the field. A text variable of no fixed
    // width (a path a file dialog returned, a password) has no padding: the blanks that end it
    // are letters of it, shown as they are while the picture has room for them.
    const std::string padded = rt::FORMAT(b.text(), picture);
    std::string shown(rt::clipView(padded));
    if (!b.isNumeric() && b.width() == 0) {
      std::string whole = b.text();
      if (whole.size() <= padded.size() && whole.starts_with(shown) &&
          whole.find_first_not_of(' ', shown.size()) == std::string::npos)
        return whole;
    }
    return shown;
  }
  if (kind == rt::PictureKind::Pattern && !b.isNumeric()) return rt::FORMAT(b.text(), picture);
  return rt::FORMAT(b.number(), picture);
}

namespace {

bool isBlank(std::string_view clipped) {
  return std::all_of(clipped.begin(), clipped.end(), [](char c) { return c == ' '; });
}

// Whether typed text can be read with a picture of the kind: a blank entry always can (it is
// no date, no time, zero); a date, time or number must be one the picture can read whole ("12abc"
// is no number, not 12). Texts and patterns take anything.
bool readable(std::string_view text, std::string_view picture, rt::PictureKind kind) {
  std::string_view clipped = rt::clipView(text);
  if (isBlank(clipped)) return true;
  switch (kind) {
    case rt::PictureKind::Date:
    case rt::PictureKind::Time: return rt::deformatValue(text, picture) != 0;
    case rt::PictureKind::Number: return rt::readsAsNumber(text, picture);
    default: return true;
  }
}

rt::PictureKind kindOf(std::string_view picture) {
  return picture.empty() ? rt::PictureKind::String : rt::pictureKind(picture);
}

std::string trimmed(std::string_view s) {
  size_t b = s.find_first_not_of(' ');
  if (b == std::string_view::npos) return {};
  return std::string(s.substr(b, s.find_last_not_of(' ') - b + 1));
}

}  // namespace

bool deformatValue(Binding& b, std::string_view text, std::string_view picture) {
  rt::PictureKind kind = kindOf(picture);
  if (!readable(text, picture, kind)) return false;
  bool blank = isBlank(rt::clipView(text));
  switch (kind) {
    case rt::PictureKind::String:
    case rt::PictureKind::Invalid: b.setText(text); return true;
    case rt::PictureKind::Pattern:
      if (b.isNumeric())
        b.setNumber(rt::deformatValue(text, picture));
      else
        b.setText(rt::DEFORMAT(text, picture));
      return true;
    case rt::PictureKind::Date:
    case rt::PictureKind::Time:
    case rt::PictureKind::Number: {
      double v = blank ? 0 : rt::deformatValue(text, picture);
      if (b.isNumeric())
        b.setNumber(v);
      else
        b.setText(rt::DEFORMAT(text, picture));
      return true;
    }
  }
  return true;
}

std::string rejectionHint(std::string_view text, std::string_view picture) {
  rt::PictureKind kind = kindOf(picture);
  if (readable(text, picture, kind)) return {};
  std::string typed = trimmed(rt::clipView(text));
  std::string example;
  const char* what = "";
  switch (kind) {
    case rt::PictureKind::Date:
      what = "a date";
      example = rt::FORMAT(rt::TODAY(), picture);
      break;
    case rt::PictureKind::Time:
      what = "a time";
      example = rt::FORMAT(rt::CLOCK(), picture);
      break;
    case rt::PictureKind::Number:
      what = rt::wholeNumberPicture(picture) ? "a whole number" : "a number";
      // An example the picture shows whole: a fraction where the picture has places.
      example = rt::FORMAT(rt::wholeNumberPicture(picture) ? 1234 : 1234.5, picture);
      if (example.find('#') != std::string::npos) example = rt::FORMAT(12, picture);
      break;
    default: return {};
  }
  example = trimmed(example);
  std::string hint = typed + " is not " + what;
  if (!example.empty() && example.find('#') == std::string::npos) hint += ": type it as " + example;
  return hint;
}

}  // namespace ov::ui::detail

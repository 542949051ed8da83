#ifndef KELVIX_WIDGETS_IFUDIALOGS_H
#define KELVIX_WIDGETS_IFUDIALOGS_H

#include <string>

// Small modal input dialogs. Each opens an untitled window, runs a nested event loop until the user
// presses "OK" or "Cancel" or closes the window, and destroys the window before it returns.
//
// The string and text dialogs return 1 for "OK" (Enter presses it too) and 0 for "Cancel" or a closed
// window. On 1 every value receives the whole text of its field; on 0 the values are left untouched.
// Values are std::string so that a field of any length fits.

int
ifuGetString(const char * label, std::string & value);
int
ifuGetString(const char * label1, std::string & value1, const char * label2, std::string & value2);
int
ifuGetString(const char *  label1,
             std::string & value1,
             const char *  label2,
             std::string & value2,
             const char *  label3,
             std::string & value3);
int
ifuGetString(const char *  label1,
             std::string & value1,
             const char *  label2,
             std::string & value2,
             const char *  label3,
             std::string & value3,
             const char *  label4,
             std::string & value4);
// n fields, 1 <= n <= 100: labels[0..n-1] and values[0..n-1]. Any other n returns 0 at once.
int
ifuGetString(int n, const char ** labels, std::string * values);

// One multi-line text field.
int
ifuGetText(const char * label, std::string & text);

// Shows a read-only multi-line text with an "OK" button; always returns 1.
int
ifuShowText(const char * text);

namespace kelvix
{
// Width of a string dialog for a longest label of `longestLabel` characters.
inline int
DialogWidthForLabel(std::size_t longestLabel)
{
  return 8 * static_cast<int>(longestLabel) + 270;
}
} // namespace kelvix

#endif

/*
 * Splits paths at their last '/', and matches file names against shell-like patterns. Patterns may
 * hold '*', '?', bracket sets with ranges and '!' or '^' negation, brace groups whose alternatives
 * are split by ',' or '|', and backslash escapes. Literal characters compare case-insensitively.
 * FormatRowFromFileName turns each row's extension list into a "*.{...}" pattern and takes the
 * first row that matches. IsNrrdDWIFileName looks only at the tail of the name from its last dot.
 */
#include "workspace/FileNames.h"

#include <cctype>
#include <filesystem>
#include <system_error>
#include <vector>

namespace kelvix
{
std::string
DirectoryPart(const std::string & path)
{
  const auto slash = path.rfind('/');
  // "a/b.nii" gives "a", "b.nii" gives ".", and "/b.nii" gives the empty string.
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

std::string
DicomFolderOf(const std::string & name)
{
  std::error_code error;
  // With the error_code overload, a failed check returns false instead of throwing; a name ending
  // in '/' skips the check and loses only that slash, so "dir/" gives "dir".
  if (!name.empty() && name.back() != '/' && std::filesystem::is_directory(name, error))
    return name;
  return DirectoryPart(name);
}

std::string
FileNamePart(const std::string & path)
{
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

namespace
{
using Iterator = std::string::const_iterator;

bool
Match(Iterator s, Iterator sEnd, Iterator p, Iterator pEnd);

// Past the '}' that closes the brace group whose '{' lies just before `p` (or the pattern's end);
// the top-level alternatives are collected on the way.
Iterator
CloseBrace(Iterator p, Iterator pEnd, std::vector<std::string> & alternatives)
{
  // Depth counts nested braces, so separators inside an inner group stay in the current
  // alternative: "a,{b,c}}" yields "a" and "{b,c}". Escaped characters keep their backslash for
  // Match to read later.
  int         depth = 0;
  std::string current;
  for (; p != pEnd; ++p)
  {
    const char c = *p;
    if (c == '\\' && p + 1 != pEnd)
    {
      current += c;
      current += *++p;
      continue;
    }
    if (c == '{')
      ++depth;
    else if (c == '}')
    {
      if (depth == 0)
      {
        alternatives.push_back(current);
        return p + 1;
      }
      --depth;
    }
    else if ((c == ',' || c == '|') && depth == 0)
    {
      alternatives.push_back(current);
      current.clear();
      continue;
    }
    current += c;
  }
  alternatives.push_back(current); // an unclosed group runs to the end of the pattern
  return pEnd;
}

bool
Match(Iterator s, Iterator sEnd, Iterator p, Iterator pEnd)
{
  while (p != pEnd)
  {
    const char c = *p++;
    switch (c)
    {
      case '*':
        if (p == pEnd)
          return true;
        // Tries every split of the name, from skipping nothing up to skipping all of it, and
        // recurses on the rest of the pattern; a trailing '*' takes the rest of the name at once.
        for (;; ++s)
        {
          if (Match(s, sEnd, p, pEnd))
            return true;
          if (s == sEnd)
            return false;
        }
      case '?':
        if (s == sEnd)
          return false;
        ++s;
        break;
      case '[':
      {
        if (s == sEnd)
          return false;
        const bool negated = p != pEnd && (*p == '!' || *p == '^');
        if (negated)
          ++p;
        bool in = false;
        // A ']' right after the opening (or the negation) belongs to the set.
        bool first = true;
        while (p != pEnd && (first || *p != ']'))
        {
          first = false;
          const char lo = *p++;
          // A '-' followed by ']' is a member, not a range; range bounds and members compare
          // exactly, unlike literals.
          if (p + 1 < pEnd && *p == '-' && *(p + 1) != ']')
          {
            const char hi = *(p + 1);
            p += 2;
            in = in || (*s >= lo && *s <= hi);
          }
          else
            in = in || *s == lo;
        }
        if (p != pEnd)
          ++p; // the closing ']'
        // Fails when the character lies in a negated set or is missing from a plain one.
        if (in == negated)
          return false;
        ++s;
        break;
      }
      case '{':
      {
        std::vector<std::string> alternatives;
        const Iterator           rest = CloseBrace(p, pEnd, alternatives);
        const std::string        tail(rest, pEnd);
        for (const std::string & alternative : alternatives)
        {
          // Each alternative is joined to everything after the group, so this recursion decides
          // the whole remaining match: "{nii,nii.gz}" against "nii.gz" fails with "nii" and
          // succeeds with "nii.gz".
          const std::string candidate = alternative + tail;
          if (Match(s, sEnd, candidate.begin(), candidate.end()))
            return true;
        }
        return false;
      }
      case '}':
        break; // a lone closing brace matches nothing
      case '\\':
        if (p == pEnd)
          return s == sEnd;
        [[fallthrough]];
      default:
      {
        const char literal = c == '\\' ? *p++ : c;
        // Passed through unsigned char because tolower of a negative char is undefined; "A"
        // matches "a".
        if (s == sEnd ||
            std::tolower(static_cast<unsigned char>(*s)) != std::tolower(static_cast<unsigned char>(literal)))
          return false;
        ++s;
        break;
      }
    }
  }
  return s == sEnd;
}
} // namespace

bool
FileNameMatches(const std::string & name, const std::string & pattern)
{
  return Match(name.begin(), name.end(), pattern.begin(), pattern.end());
}

// Inside a brace group, "raw*" matches "x.raw.gz" as well as "x.raw".
const char * const ScalarFormatExtensions[NumberOfScalarFormatExtensions] = {
  "mha,mhd", "VOL", "raw*", "jpg,jpeg", "png", "tif,tiff", "dcm,ima", "vtk", "nhdr,nrrd", "nii,nii.gz"
};
const char * const TensorFormatExtensions[NumberOfTensorFormatExtensions] = { "vtk", "nhdr,nrrd" };

int
FormatRowFromFileName(const std::string & fileName, const std::string * extensionLists, unsigned int rows)
{
  // The first matching row wins, counted from 0; a row "nii,nii.gz" is tested as "*.{nii,nii.gz}",
  // which "brain.nii.gz" matches.
  for (unsigned int r = 0; r < rows; ++r)
    if (FileNameMatches(fileName, "*.{" + extensionLists[r] + "}"))
      return static_cast<int>(r);
  return -1;
}

bool
IsNrrdDWIFileName(const std::string & fileName)
{
  std::size_t dot = 0; // no '.' found: the whole name is the tail
  // The loop stops at index 1, so a dot at index 0 is never taken: "dwi.nhdr" gives ".nhdr" and
  // passes, while "dwi.nrrd.gz" gives ".gz" and fails.
  for (std::size_t i = fileName.size(); i-- > 1;)
    if (fileName[i] == '.')
    {
      dot = i;
      break;
    }
  const std::string tail = fileName.substr(dot);
  return tail.compare(0, 5, ".nhdr") == 0 || tail.compare(0, 5, ".nrrd") == 0;
}
} // namespace kelvix

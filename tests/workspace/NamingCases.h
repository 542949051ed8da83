// The naming rule of the workspace lists as a table, shared by the list's own tests and by those of the
// widgets bound to it: a name an insertion or a rename takes over moves aside with "_old" appended.
#ifndef KELVIX_TESTS_WORKSPACE_NAMINGCASES_H
#define KELVIX_TESTS_WORKSPACE_NAMINGCASES_H

#include "workspace/DataElements.h"
#include "workspace/VolumesContainer.h"

#include <string>
#include <vector>

namespace namingcases
{
using Names = std::vector<std::string>;

inline DataElementType
Element(const std::string & name)
{
  DataElementType e;
  e.name = name;
  e.image = ScalarImageType::New();
  return e;
}

// A list holding `start`, then either an insertion of `name` or a rename of `index` to `name`, and the
// names the list holds after it.
struct NamingCase
{
  const char * what;
  Names        start;
  bool         rename;
  unsigned     index;
  std::string  name;
  Names        expected;

  void
  Apply(VolumesContainer<DataElementType> & list) const
  {
    for (const auto & n : start)
      list.push_back(Element(n));
    if (rename)
      list.rename(index, name.c_str());
    else
      list.push_back(Element(name));
  }
};

inline std::vector<NamingCase>
UniqueNameCases()
{
  return {
    { "add A to A", { "A" }, false, 0, "A", { "A_old", "A" } },
    { "add A to A, A_old", { "A", "A_old" }, false, 0, "A", { "A_old", "A_old_old", "A" } },
    { "add B to A", { "A" }, false, 0, "B", { "A", "B" } },
    { "rename second of A, B to A", { "A", "B" }, true, 1, "A", { "A_old", "A" } },
    { "rename to its own name", { "A", "B" }, true, 0, "A", { "A", "B" } },
    { "rename out of range", { "A", "B" }, true, 2, "A", { "A", "B" } },
  };
}
} // namespace namingcases

#endif

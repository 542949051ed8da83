// The workspace list on its own: unique names, erasing, replacing and appending volumes, and the
// notifications that keep every bound widget in step, checked against a mirror that only applies them.
#include "workspace/DataElements.h"
#include "workspace/VolumesContainer.h"

#include "NamingCases.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <memory>
#include <string>
#include <vector>

namespace
{
using namingcases::Element;
using namingcases::Names;

// The rows a widget would show if it did nothing but follow the notifications; the rows it held
// before it was bound stay in front.
struct Mirror : ListListener
{
  explicit Mirror(Names * rows)
      : rows(rows)
      , offset(rows->size())
  {}
  void
  Bound(const Names & names) override
  {
    rows->insert(rows->end(), names.begin(), names.end());
  }
  void
  Appended(const std::string & name) override
  {
    rows->push_back(name);
    ++appended;
  }
  void
  Erased(std::size_t index) override
  {
    ASSERT_LT(offset + index, rows->size());
    rows->erase(rows->begin() + static_cast<std::ptrdiff_t>(offset + index));
  }
  void
  Renamed(const Names & names) override
  {
    // The list renames before it appends: the names cover the rows shown so far.
    ASSERT_EQ(offset + names.size(), rows->size());
    std::copy(names.begin(), names.end(), rows->begin() + static_cast<std::ptrdiff_t>(offset));
  }
  Names *     rows;
  std::size_t offset;
  int         appended = 0;
};

struct MirroredList
{
  VolumesContainer<DataElementType> list;
  Names                             rows;
  MirroredList() { list.addListener(std::make_unique<Mirror>(&rows)); }
};
} // namespace

TEST(VolumesContainer, InsertionsAndRenamesKeepNamesUniqueWithOldChain)
{
  auto cases = namingcases::UniqueNameCases();
  cases.push_back({ "rename to nothing", { "A", "B" }, true, 0, "", { "", "B" } });
  for (const auto & c : cases)
  {
    MirroredList m;
    c.Apply(m.list);
    EXPECT_EQ(m.list.names(), c.expected) << c.what;
    EXPECT_EQ(m.rows, c.expected) << c.what;
  }
}

TEST(VolumesContainer, UniqueStringRenamesTheFirstOtherNamesakeOnly)
{
  VolumesContainer<DataElementType> list;
  for (const char * n : { "A", "B", "A" })
    list.push_back(Element(n));
  // Built through push_back the names are A_old, B, A; set a duplicate to see which one moves.
  ASSERT_EQ(list.names(), (Names{ "A_old", "B", "A" }));
  list[1].name = "A";
  std::string name = "A";
  EXPECT_EQ(list.uniqueString(2, name), 1);
  EXPECT_EQ(name, "A_old");
  EXPECT_EQ(list.names(), (Names{ "A_old", "A_old", "A" }));
  std::string absent = "Z";
  EXPECT_EQ(list.uniqueString(-1, absent), -1);
  EXPECT_EQ(absent, "Z");
}

TEST(VolumesContainer, EraseRemovesTheElementAndIgnoresIndexesPastTheEnd)
{
  MirroredList m;
  m.list.push_back(Element("X"));
  DataElementType y = Element("Y");
  y.id = 1; // the creators set the id: the list size when the element was made
  m.list.push_back(y);
  m.list.erase(2);
  m.list.erase(static_cast<unsigned>(-1));
  EXPECT_EQ(m.list.names(), (Names{ "X", "Y" }));
  m.list.erase(0);
  EXPECT_EQ(m.list.names(), (Names{ "Y" }));
  EXPECT_EQ(m.rows, (Names{ "Y" }));
  EXPECT_EQ(m.list[0].image, y.image);
  EXPECT_EQ(m.list[0].id, 1) << "ids are not renumbered";
}

TEST(VolumesContainer, CopyDataReplacesOrAppendsNewElement)
{
  MirroredList m;
  for (const char * n : { "a", "b", "c" })
    m.list.push_back(Element(n));
  auto replacement = ScalarImageType::New();
  m.list.copyData(1, replacement);
  EXPECT_EQ(m.list[1].image, replacement);
  EXPECT_EQ(m.list[1].name, "b");
  EXPECT_EQ(m.list.size(), 3u);

  auto added = ScalarImageType::New();
  m.list.copyData(3, added);
  ASSERT_EQ(m.list.size(), 4u);
  EXPECT_EQ(m.list[3].name, "New_3");
  EXPECT_EQ(m.list[3].id, 3);
  EXPECT_EQ(m.list[3].image, added);

  // The "Output" row "New" gives -1, and no selection -2: both append.
  m.list.copyData(static_cast<unsigned>(0 - 1), ScalarImageType::New());
  m.list.copyData(static_cast<unsigned>(-1 - 1), ScalarImageType::New());
  EXPECT_EQ(m.list.names(), (Names{ "a", "b", "c", "New_3", "New_4", "New_5" }));
  EXPECT_EQ(m.rows, m.list.names());
}

TEST(VolumesContainer, GenerateNewDataWithTakenNameRenamesTheOlder)
{
  MirroredList m;
  m.list.push_back(Element("FA"));
  m.list.generateNewData(ScalarImageType::New(), "FA");
  EXPECT_EQ(m.list.names(), (Names{ "FA_old", "FA" }));
  EXPECT_EQ(m.rows, m.list.names());
  EXPECT_EQ(m.list[1].id, 1);
}

TEST(VolumesContainer, LateListenersStartFromTheNamesAlreadyListed)
{
  VolumesContainer<DataElementType> list;
  list.push_back(Element("p"));
  list.push_back(Element("q"));
  Names    early{ "header" };
  auto     mirror = std::make_unique<Mirror>(&early);
  Mirror * watching = mirror.get();
  list.addListener(std::move(mirror));
  EXPECT_EQ(early, (Names{ "header", "p", "q" }));
  EXPECT_EQ(watching->appended, 0) << "binding selects nothing";
  list.addListener(nullptr); // ignored
  list.rename(0, "q");
  EXPECT_EQ(early, (Names{ "header", "q", "q_old" }));
  list.erase(0);
  list.push_back(Element("r"));
  EXPECT_EQ(early, (Names{ "header", "q_old", "r" }));
  EXPECT_EQ(watching->appended, 1);
}

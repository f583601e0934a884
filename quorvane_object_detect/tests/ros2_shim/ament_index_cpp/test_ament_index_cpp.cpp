/*
 * Checks the ament_index_cpp functions against install prefixes built on disk for each test. The
 * fixture's SetUp saves AMENT_PREFIX_PATH and makes a temporary root holding two empty prefixes,
 * `first_` and `second_`. A test registers packages in them with `add_package`, points the
 * variable at them with `use_prefixes`, then queries search paths, package prefixes, share folders
 * and resources. TearDown puts the saved value back, or unsets the variable if it was unset, and
 * deletes the whole root. The last test uses the prefix that CMake passes in as
 * `QUORVANE_AMENT_PREFIX`.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "ament_index_cpp/get_package_prefix.hpp"
#include "ament_index_cpp/get_package_share_directory.hpp"
#include "ament_index_cpp/get_packages_with_prefixes.hpp"
#include "ament_index_cpp/get_resource.hpp"
#include "ament_index_cpp/get_search_paths.hpp"
#include "ament_index_cpp/has_resource.hpp"

namespace fs = std::filesystem;

namespace
{

// Two install prefixes in a fresh temporary folder, and AMENT_PREFIX_PATH
// pointing at them; the previous value comes back afterwards.
class AmentIndexTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    // An optional is used so that TearDown can tell "was unset" from "was set to the empty
    // string".
    if (const char * old = std::getenv("AMENT_PREFIX_PATH")) {
      saved_ = old;
    }
    std::string pattern = (fs::temp_directory_path() / "ament_index_XXXXXX").string();
    // mkdtemp overwrites the trailing XXXXXX inside the buffer it is given, so `pattern` holds the
    // real folder name once the call succeeds.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    first_ = root_ / "first";
    second_ = root_ / "second";
    fs::create_directories(first_);
    fs::create_directories(second_);
  }

  void TearDown() override
  {
    if (saved_) {
      setenv("AMENT_PREFIX_PATH", saved_->c_str(), 1);
    } else {
      unsetenv("AMENT_PREFIX_PATH");
    }
    fs::remove_all(root_);
  }

  static void add_package(
    const fs::path & prefix, const std::string & name, const std::string & content = "")
  {
    // A package counts as registered through its marker file in this folder. The file's text is
    // what `get_resource` later returns as the content.
    const fs::path index = prefix / "share/ament_index/resource_index/packages";
    fs::create_directories(index);
    std::ofstream(index / name) << content;
    // The share folder is made too, so that `get_package_share_directory` has a folder to point
    // at.
    fs::create_directories(prefix / "share" / name);
  }

  void use_prefixes(const std::string & value) { setenv("AMENT_PREFIX_PATH", value.c_str(), 1); }

  fs::path root_, first_, second_;
  std::optional<std::string> saved_;
};

// The call leaves the variable unset, and `use_prefixes("")` sets it to empty. Both are expected
// to throw std::runtime_error.
TEST_F(AmentIndexTest, UnsetOrEmptyPrefixPathIsAnError)
{
  unsetenv("AMENT_PREFIX_PATH");
  EXPECT_THROW(ament_index_cpp::get_search_paths(), std::runtime_error);
  EXPECT_THROW(ament_index_cpp::get_package_share_directory("any"), std::runtime_error);
  use_prefixes("");
  EXPECT_THROW(ament_index_cpp::get_search_paths(), std::runtime_error);
}

TEST_F(AmentIndexTest, SearchPathsKeepOrderAndSkipMissingFolders)
{
  // Entries are separated by ':'. The missing folder and the empty entry between "::" are both
  // expected to be dropped, and the remaining two must keep their order.
  use_prefixes(first_.string() + ":" + (root_ / "missing").string() + "::" + second_.string());
  const auto paths = ament_index_cpp::get_search_paths();
  ASSERT_EQ(paths.size(), 2u);
  EXPECT_EQ(paths.front(), first_.string());
  EXPECT_EQ(paths.back(), second_.string());
}

// "shared" is registered in both prefixes, and the earlier prefix in AMENT_PREFIX_PATH must win.
// The package map then holds two names, not three.
TEST_F(AmentIndexTest, PackageIsFoundInTheFirstPrefixThatRegistersIt)
{
  add_package(second_, "detector");
  add_package(second_, "shared");
  add_package(first_, "shared");
  use_prefixes(first_.string() + ":" + second_.string());

  EXPECT_EQ(ament_index_cpp::get_package_prefix("detector"), second_.string());
  EXPECT_EQ(
    ament_index_cpp::get_package_share_directory("detector"), second_.string() + "/share/detector");
  EXPECT_EQ(ament_index_cpp::get_package_prefix("shared"), first_.string());

  const auto packages = ament_index_cpp::get_packages_with_prefixes();
  ASSERT_EQ(packages.size(), 2u);
  EXPECT_EQ(packages.at("shared"), first_.string());
}

// A share folder with no marker file in the resource index is not enough for the package to be
// found.
TEST_F(AmentIndexTest, ShareFolderWithoutMarkerIsNotAPackage)
{
  fs::create_directories(first_ / "share/unregistered");
  use_prefixes(first_.string());
  try {
    ament_index_cpp::get_package_share_directory("unregistered");
    FAIL() << "expected PackageNotFoundError";
  } catch (const ament_index_cpp::PackageNotFoundError & e) {
    EXPECT_EQ(e.package_name, "unregistered");
    EXPECT_NE(std::string(e.what()).find("'unregistered'"), std::string::npos) << e.what();
  }
  // Callers that only know the standard exception still catch it.
  EXPECT_THROW(ament_index_cpp::get_package_prefix("unregistered"), std::out_of_range);
}

TEST_F(AmentIndexTest, ResourcesAreReadAndHiddenFilesIgnored)
{
  add_package(first_, "detector", "depends_on_nothing");
  // A dot-file in the index must not show up as a package named ".hidden".
  std::ofstream(first_ / "share/ament_index/resource_index/packages/.hidden") << "";
  use_prefixes(first_.string());

  std::string content, prefix;
  ASSERT_TRUE(ament_index_cpp::get_resource("packages", "detector", content, &prefix));
  EXPECT_EQ(content, "depends_on_nothing");
  EXPECT_EQ(prefix, first_.string());
  EXPECT_FALSE(ament_index_cpp::has_resource("packages", "other"));
  EXPECT_EQ(ament_index_cpp::get_packages_with_prefixes().count(".hidden"), 0u);
  // An empty resource type is expected to throw rather than return false.
  EXPECT_THROW(ament_index_cpp::has_resource("", "detector"), std::runtime_error);
}

TEST_F(AmentIndexTest, BuildTreePrefixFromCMakeExposesTheSourceFolder)
{
  use_prefixes(QUORVANE_AMENT_PREFIX);
  const std::string share =
    ament_index_cpp::get_package_share_directory("quorvane_ament_index_fixture");
  std::ifstream file(share + "/fixture.yaml");
  ASSERT_TRUE(file.good()) << share;
  std::string line;
  std::getline(file, line);
  EXPECT_EQ(line, "fixture: share directory seen through the ament index");
}

}  // namespace

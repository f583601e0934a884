/*
 * Creates a uniquely named .yaml file in the system temporary directory, writes the given text
 * into it, and deletes the file when the object is destroyed, so tests can hand path() to
 * --params-file.
 */
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

// A YAML file with the given text, removed when the object goes away.
class TempYamlFile
{
public:
  explicit TempYamlFile(const std::string & text)
  {
    std::string pattern =
      (std::filesystem::temp_directory_path() / "parameters_XXXXXX.yaml").string();
    // mkstemps fills in the six X characters in place and keeps the last five characters, ".yaml",
    // as a fixed suffix.
    const int fd = mkstemps(pattern.data(), 5);
    if (fd < 0) {
      throw std::runtime_error("cannot create a temporary file");
    }
    close(fd);
    path_ = pattern;
    // The temporary stream reopens the file by name and closes at the end of this statement, so
    // the text is on disk before the constructor returns.
    std::ofstream(path_) << text;
  }

  ~TempYamlFile() { std::filesystem::remove(path_); }

  // Copies are deleted so that only one object removes the file.
  TempYamlFile(const TempYamlFile &) = delete;
  TempYamlFile & operator=(const TempYamlFile &) = delete;

  const std::string & path() const { return path_; }

private:
  std::string path_;
};

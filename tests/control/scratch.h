// Scratch folders and child runs for the control tests.
#pragma once
#include <functional>
#include <string>

// A fresh folder under /tmp that the test works in; removed, and the old folder restored, at
// the end of the test.
class scratch_folder {
  public:
    scratch_folder();
    ~scratch_folder();
    const std::string& path() const { return path_; }
    void write(const std::string& name, const std::string& text) const;
    std::string read(const std::string& name) const;

  private:
    std::string path_;
    std::string previous_;
};

struct child_result {
    int status; // the exit status as a parent sees it, -1 for a signal
    std::string out;
    std::string err;
};

// Runs body in a child process with standard output and error caught in files of the
// current folder; a body that returns ends the child with status 0.
child_result run_in_child(const std::function<void()>& body);

// A private temporary directory for one test or benchmark, holding a
// configuration directory and a save directory.
#ifndef ROVA_TEST_SUPPORT_SCRATCH_DIR_H
#define ROVA_TEST_SUPPORT_SCRATCH_DIR_H

#include <string>

namespace test_support {

// ROOT/conf and ROOT/save under a fresh ROOT, removed with everything in
// it when the object is destroyed.  The program aborts, saying why, when
// the directories cannot be made.
class ScratchDir {
  public:
    // ROOT is PARENT/TAG-XXXXXX; without a PARENT, under $TMPDIR (or /tmp).
    explicit ScratchDir(const char *tag, const std::string &parent = "");
    ~ScratchDir();
    ScratchDir(const ScratchDir &) = delete;
    ScratchDir &operator=(const ScratchDir &) = delete;

    const std::string &root() const { return root_; }
    const std::string &confdir() const { return confdir_; }
    const std::string &savedir() const { return savedir_; }

    // NAME (which may hold slashes) under ROOT, and under the
    // configuration directory.
    std::string operator/(const std::string &name) const { return root_ + "/" + name; }
    std::string conf_path(const std::string &name) const { return confdir_ + "/" + name; }

  private:
    std::string root_, confdir_, savedir_;
};

} // namespace test_support

#endif

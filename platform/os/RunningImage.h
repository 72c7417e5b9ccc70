#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Keeps a descriptor of the running program's file, so that a copy of the program can still be made after
// its file was made unreadable or replaced (PrepareProcess calls it at the start).
void KeepRunningImage();

// A copy of the running program in a file in memory, for a start of it once its own file no longer runs:
// only what the program's headers load (its file holds more: symbols, debugging sections, the section
// headers), and only while the copy lives; a child that runs it keeps what it maps. Where the system runs no
// program from memory (vm.memfd_noexec=2) the copy is not executable: the program's dynamic loader
// (GetLoader) runs it.
class CRunningImageCopy
{
public:
    CRunningImageCopy();
    ~CRunningImageCopy();
    CRunningImageCopy(const CRunningImageCopy&) = delete;
    CRunningImageCopy& operator=(const CRunningImageCopy&) = delete;

    // The copy's descriptor (close-on-exec, sealed against writes); -1 when none could be made, GetError saying
    // why.
    int GetDescriptor() const { return mFile; }
    int GetError() const { return mError; }
    // Whether the system runs the copy itself.
    bool IsExecutable() const { return mExecutable; }
    // The program's interpreter, which runs it from any file it can read; empty for a program that has none.
    const std::string& GetLoader() const { return mLoader; }
    size_t GetSize() const { return mSize; }

private:
    int mFile = -1;
    int mError = 0;
    bool mExecutable = false;
    std::string mLoader;
    size_t mSize = 0;
};

// The arguments that have the dynamic loader iLoader run the program at the child's descriptor iDescriptor with
// the argument vector iArguments.
std::vector<std::string> LoaderArguments(const std::string& iLoader, int iDescriptor,
                                         const std::vector<std::string>& iArguments);

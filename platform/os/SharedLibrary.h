#pragma once

// A shared library opened for its caller alone: its symbols are found through Find, and none of them binds
// another object's reference (a library that defines malloc or operator new stands for nobody else's). Kept
// open for the program's life: what it made may outlive any holder.
class CSharedLibrary
{
public:
    // iName as the dynamic loader looks for it ("libmimalloc.so.2").
    explicit CSharedLibrary(const char* iName);
    CSharedLibrary(const CSharedLibrary&) = delete;
    CSharedLibrary& operator=(const CSharedLibrary&) = delete;

    bool IsOpen() const { return mHandle != nullptr; }
    // The address of the symbol; null when it is missing or the library did not open.
    void* Find(const char* iSymbol) const;

private:
    void* mHandle;
};

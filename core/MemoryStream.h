#pragma once

#include "core/Stream.h"

// Where a memory stream keeps its bytes when not in the C library's heap: memory that grows and is given back
// through it (a file in memory that another process maps, say).
class IMemoryStreamStorage
{
public:
    virtual ~IMemoryStreamStorage() = default;
    // The buffer iData (of iCapacity bytes; null and 0 for none) made iNewCapacity bytes, its content kept;
    // null when it cannot be, iData then left as it was.
    virtual uint8_t* Resize(uint8_t* iData, uint32_t iCapacity, uint32_t iNewCapacity) = 0;
    // Gives the buffer back.
    virtual void Release(uint8_t* iData, uint32_t iCapacity) = 0;
};

// A stream over a buffer it owns; writes past the end grow the buffer.
class CMemoryStream : public CStream
{
public:
    // Open, with iSize bytes copied from iData, or zero bytes when iData is null. When the buffer cannot be
    // allocated the stream is closed and empty. A write that needs more room grows the buffer by at least
    // iGrowthStep bytes, and by half its capacity: a stream written a little at a time costs what it holds.
    explicit CMemoryStream(const void* iData = nullptr, uint32_t iSize = 0, uint32_t iGrowthStep = 1024);
    // Copies the source's bytes from its current position to its end into a new buffer; open exactly when the
    // source is open and stands at position 0 (the whole source is read). A closed source gives a closed,
    // empty stream.
    explicit CMemoryStream(CStream& iSource, uint32_t iGrowthStep = 1024);
    // Open and empty, its buffer kept in iStorage, which outlives it.
    CMemoryStream(IMemoryStreamStorage& iStorage, uint32_t iGrowthStep);
    ~CMemoryStream() override;
    CMemoryStream(const CMemoryStream&) = delete;
    CMemoryStream& operator=(const CMemoryStream&) = delete;

    // Moves the position and clamps it into 0..size.
    void Seek(int32_t iOffset, int32_t iOrigin) override;
    bool Read(void* oBuffer, uint32_t iLength) override;
    // Writes at the position, growing the buffer when needed; size becomes max(size, new position). When the
    // buffer cannot grow the stream becomes closed and empty and the write fails; a write whose least growth
    // (what it needs, or the growth step) takes the capacity beyond 4 GiB fails and leaves the stream as it
    // was.
    bool Write(const void* iData, uint32_t iLength) override;
    // Shortens the content to iSize bytes (nothing when it is no longer), the position moved back into it;
    // the capacity stays, so that what is written again there is not allocated again.
    void Truncate(uint32_t iSize);

    // Replaces the content as the first constructor does (copy, or zero bytes when iData is null); position
    // 0. False only when the buffer cannot be allocated (the stream is then closed and empty).
    virtual bool Assign(const void* iData, uint32_t iSize);

    // The buffer; bytes 0..size-1 are the content. Null when the stream holds no buffer.
    uint8_t* GetData() { return mData; }
    const uint8_t* GetData() const { return mData; }
    uint32_t GetCapacity() const { return mCapacity; }
    uint32_t GetGrowthStep() const { return mGrowthStep; }

protected:
    // Frees the buffer and leaves the stream closed and empty.
    void Reset();
    // Makes room for iMissing more bytes past the capacity (see Write).
    bool Grow(uint32_t iMissing);
    // The buffer made iCapacity bytes, in the storage or the heap; null when it cannot be (mData kept).
    uint8_t* Resize(uint32_t iCapacity);

    uint8_t* mData = nullptr;
    uint32_t mCapacity = 0; // bytes allocated, >= size
    uint32_t mGrowthStep = 0;
    IMemoryStreamStorage* mStorage = nullptr; // null for the heap
};

// A memory stream over the caller's buffer, which it never frees, copies or grows: writes stay inside it.
class CBindableMemoryStream : public CMemoryStream
{
public:
    // Open exactly when iData is not null and iSize is not 0; otherwise closed and empty.
    CBindableMemoryStream(void* iData, uint32_t iSize);
    ~CBindableMemoryStream() override;

    // Rebinds to another buffer with the constructor's rules; returns whether the stream is open.
    bool Bind(void* iData, uint32_t iSize);
    // The same as Bind; the buffer must be writable when the stream is written to.
    bool Assign(const void* iData, uint32_t iSize) override;
    // Writes inside the bound buffer only; fails when fewer than iLength bytes remain. The size never
    // changes.
    bool Write(const void* iData, uint32_t iLength) override;
};

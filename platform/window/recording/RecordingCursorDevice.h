#pragma once

#include "platform/window/CursorDevice.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

// A cursor device without a window system, for tests: it keeps the images it made, the one shown, whether
// the pointer shows, and every call as a line of text. Images are numbered from 1 in the order made.
class CRecordingCursorDevice final : public ICursorDevice
{
public:
    // What one image was made from.
    struct TImage
    {
        int mNumber = 0;
        bool mArrow = false;
        int mWidth = 0;
        int mHeight = 0;
        int mHotX = 0;
        int mHotY = 0;
        std::vector<uint32_t> mPixels;
    };

    CRecordingCursorDevice() = default;
    CRecordingCursorDevice(const CRecordingCursorDevice&) = delete;
    CRecordingCursorDevice& operator=(const CRecordingCursorDevice&) = delete;

    // "color <w>x<h> hot <x>,<y> -> <n>" (n 0 when made to fail), "arrow -> <n>".
    TPlatformCursor* CreateColorCursor(const uint32_t* iPixels, int iWidth, int iHeight, int iHotX,
                                       int iHotY) override;
    TPlatformCursor* CreateArrowCursor() override;
    // "set <n>" ("set default" for null; "set ?" for an image not made here or freed).
    void SetCursor(TPlatformCursor* iCursor) override;
    // "show 1" or "show 0".
    void ShowCursor(bool iShow) override;
    // "free <n>" ("free ?" for an image not made here or freed already); null records nothing.
    void FreeCursor(TPlatformCursor* iCursor) override;

    // The number of an image (0 for null, -1 for one not made here or freed).
    int NumberOf(TPlatformCursor* iCursor) const;
    // A live image by its handle, or null.
    const TImage* Find(TPlatformCursor* iCursor) const;
    // The number of the image shown (0: the default pointer, also at the start).
    int GetShownNumber() const { return mShown; }
    // Whether the pointer shows (true at the start, as on a new window).
    bool IsPointerShown() const { return mPointerShown; }
    // The images made and not freed.
    size_t GetLiveCount() const { return mImages.size(); }
    const std::vector<std::string>& GetCalls() const { return mCalls; }
    // The calls recorded since the last take, which are then forgotten.
    std::vector<std::string> TakeCalls();

    // While set, the Create function fails (gives null), as SDL's drivers without pointers do.
    bool mArrowFails = false;
    bool mColorFails = false;

private:
    TPlatformCursor* Add(std::unique_ptr<TImage> iImage);

    std::map<TPlatformCursor*, std::unique_ptr<TImage>> mImages;
    int mMade = 0;
    int mShown = 0;
    bool mPointerShown = true;
    std::vector<std::string> mCalls;
};

/*
 * Stands in for a real cursor device by keeping a record for each image and a text line for nearly
 * every call. Add numbers a record and files it under its own address, which serves as the opaque
 * handle; the other methods turn handles back into numbers through NumberOf and Find. Failures are
 * recorded as well, so the log shows attempts and not just successes.
 */
#include "platform/window/recording/RecordingCursorDevice.h"

#include <utility>

TPlatformCursor* CRecordingCursorDevice::Add(std::unique_ptr<TImage> iImage)
{
    // The counter does not go back on a free, so a number in the log means one image even if a
    // later record gets the same address.
    iImage->mNumber = ++mMade;
    // The handle is the record's address: unique while the record lives.
    TPlatformCursor* handle = reinterpret_cast<TPlatformCursor*>(iImage.get());
    mImages[handle] = std::move(iImage);
    return handle;
}

TPlatformCursor* CRecordingCursorDevice::CreateColorCursor(const uint32_t* iPixels, int iWidth, int iHeight,
                                                           int iHotX, int iHotY)
{
    const std::string call = "color " + std::to_string(iWidth) + "x" + std::to_string(iHeight) + " hot " +
                             std::to_string(iHotX) + "," + std::to_string(iHotY) + " -> ";
    if (mColorFails || !iPixels || iWidth < 1 || iHeight < 1)
    {
        mCalls.push_back(call + "0");
        return nullptr;
    }
    std::unique_ptr<TImage> image(new TImage());
    image->mWidth = iWidth;
    image->mHeight = iHeight;
    image->mHotX = iHotX;
    image->mHotY = iHotY;
    // A copy, so the caller's buffer may go after the call. The sides are widened before
    // multiplying, which keeps the product out of int range limits.
    image->mPixels.assign(iPixels, iPixels + size_t(iWidth) * size_t(iHeight));
    TPlatformCursor* handle = Add(std::move(image));
    mCalls.push_back(call + std::to_string(NumberOf(handle)));
    return handle;
}

TPlatformCursor* CRecordingCursorDevice::CreateArrowCursor()
{
    if (mArrowFails)
    {
        mCalls.push_back("arrow -> 0");
        return nullptr;
    }
    std::unique_ptr<TImage> image(new TImage());
    image->mArrow = true;
    TPlatformCursor* handle = Add(std::move(image));
    mCalls.push_back("arrow -> " + std::to_string(NumberOf(handle)));
    return handle;
}

void CRecordingCursorDevice::SetCursor(TPlatformCursor* iCursor)
{
    const int number = NumberOf(iCursor);
    // An unknown handle is logged but leaves the shown image as it was.
    if (number < 0)
    {
        mCalls.push_back("set ?");
        return;
    }
    mShown = number;
    mCalls.push_back(number == 0 ? std::string("set default") : "set " + std::to_string(number));
}

void CRecordingCursorDevice::ShowCursor(bool iShow)
{
    mPointerShown = iShow;
    mCalls.push_back(iShow ? "show 1" : "show 0");
}

void CRecordingCursorDevice::FreeCursor(TPlatformCursor* iCursor)
{
    if (!iCursor)
        return;
    // Read before the erase, which destroys the record holding the number.
    const int number = NumberOf(iCursor);
    if (number < 0)
    {
        mCalls.push_back("free ?");
        return;
    }
    mImages.erase(iCursor);
    // Freeing the shown image falls back to the default pointer, number 0.
    if (mShown == number)
        mShown = 0;
    mCalls.push_back("free " + std::to_string(number));
}

int CRecordingCursorDevice::NumberOf(TPlatformCursor* iCursor) const
{
    if (!iCursor)
        return 0;
    const TImage* image = Find(iCursor);
    return image ? image->mNumber : -1;
}

const CRecordingCursorDevice::TImage* CRecordingCursorDevice::Find(TPlatformCursor* iCursor) const
{
    // The handle is compared as a key and not dereferenced, so asking about a freed one is
    // allowed.
    auto found = mImages.find(iCursor);
    return found == mImages.end() ? nullptr : found->second.get();
}

std::vector<std::string> CRecordingCursorDevice::TakeCalls()
{
    std::vector<std::string> calls;
    calls.swap(mCalls);
    return calls;
}

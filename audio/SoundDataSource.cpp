#include "audio/SoundDataSource.h"

CSoundDataSource::~CSoundDataSource() = default;
bool CSoundDataSource::Load(CMemoryStream* iStream) { return false; }
bool CSoundDataSource::IsValid() { return mValid; }
int32_t CSoundDataSource::GetFormat() { return mFormat; }
std::vector<uint8_t> CSoundDataSource::GetData() { return mData; }
size_t CSoundDataSource::GetDataSize() { return mData.size(); }
uint32_t CSoundDataSource::GetPcmLength() { return mPcmLength; }
uint16_t CSoundDataSource::GetChannels() { return mChannels; }
uint16_t CSoundDataSource::GetBitsPerSample() { return mBitsPerSample; }
uint32_t CSoundDataSource::GetSampleRate() { return mSampleRate; }
uint16_t CSoundDataSource::GetBlockAlign() { return mBlockAlign; }
bool CSoundDataSource::AttachReader(ISoundDataReader* iReader) { return false; }
bool CSoundDataSource::DetachReader(ISoundDataReader* iReader) { return false; }
int32_t CSoundDataSource::DetectFormat(const uint8_t* iData, size_t iSize) { return SoundFormatNone; }
void CSoundDataSource::Clear() {}

#pragma once

// The OpenAL 1.1 calls the sound device makes, over OpenAL Soft, with OpenAL's own values, so that the
// sound code reads as plain OpenAL does. No OpenAL type leaks out: names are 32-bit numbers and the device
// and context are opaque handles. Each call leaves OpenAL's error state as OpenAL does; AlGetError reads it.
// The context made current is current for every thread of the process.

#include <cstdint>

using TAlName = uint32_t;                 // a source or buffer name; 0 names nothing
using TAlDevice = struct TAlDeviceTag*;   // an opened output device
using TAlContext = struct TAlContextTag*; // a mixing context on a device

// Error codes (AlGetError).
enum EAlError : int32_t
{
    AlNoError = 0,
    AlInvalidName = 0xA001,
    AlInvalidEnum = 0xA002,
    AlInvalidValue = 0xA003,
    AlInvalidOperation = 0xA004,
    AlOutOfMemory = 0xA005,
};

// Source parameters.
enum EAlParam : int32_t
{
    AlLooping = 0x1007,
    AlBuffer = 0x1009,
    AlGain = 0x100A,
    AlSourceState = 0x1010,
    AlBuffersQueued = 0x1015,
    AlBuffersProcessed = 0x1016,
    AlReferenceDistance = 0x1020,
    AlByteOffset = 0x1026,
};

// Values of AlSourceState.
enum EAlSourceState : int32_t
{
    AlInitial = 0x1011,
    AlPlaying = 0x1012,
    AlPaused = 0x1013,
    AlStopped = 0x1014,
};

// PCM formats of AlBufferData.
enum EAlFormat : int32_t
{
    AlFormatMono8 = 0x1100,
    AlFormatMono16 = 0x1101,
    AlFormatStereo8 = 0x1102,
    AlFormatStereo16 = 0x1103,
};

// Device and context (ALC).
TAlDevice AlcOpenDevice(const char* iName); // null name: the default device; null when none opens
bool AlcCloseDevice(TAlDevice iDevice);
TAlContext AlcCreateContext(TAlDevice iDevice);  // no attributes; null on failure
bool AlcMakeContextCurrent(TAlContext iContext); // null: no context current
void AlcDestroyContext(TAlContext iContext);
int32_t AlcGetError(TAlDevice iDevice); // and clears it

// Errors: the pending code (cleared by the read), and OpenAL's text for a code, null when OpenAL gives none
// (as with no current context).
int32_t AlGetError();
const char* AlGetErrorText(int32_t iCode);

// Listener and distance model.
void AlDistanceModelNone(); // gain alone sets loudness
void AlListenerGain(float iGain);
float AlGetListenerGain();

// Sources.
void AlGenSources(int32_t iCount, TAlName* oNames);
void AlDeleteSources(int32_t iCount, const TAlName* iNames);
bool AlIsSource(TAlName iSource);
void AlSourcei(TAlName iSource, EAlParam iParam, int32_t iValue);
void AlSourcef(TAlName iSource, EAlParam iParam, float iValue);
int32_t AlGetSourcei(TAlName iSource, EAlParam iParam); // 0 when the query fails
float AlGetSourcef(TAlName iSource, EAlParam iParam);   // 0 when the query fails
void AlSourcePlay(TAlName iSource);
void AlSourceStop(TAlName iSource);
void AlSourcePause(TAlName iSource);
void AlSourceRewind(TAlName iSource);
void AlSourceQueueBuffers(TAlName iSource, int32_t iCount, const TAlName* iBuffers);
// Takes iCount processed buffers off the front of the queue; their names land in ioBuffers.
void AlSourceUnqueueBuffers(TAlName iSource, int32_t iCount, TAlName* ioBuffers);

// Buffers.
void AlGenBuffers(int32_t iCount, TAlName* oNames);
void AlDeleteBuffers(int32_t iCount, const TAlName* iNames);
bool AlIsBuffer(TAlName iBuffer);
void AlBufferData(TAlName iBuffer, int32_t iFormat, const void* iData, int32_t iSize, int32_t iFrequency);
int32_t AlGetBufferSize(TAlName iBuffer); // bytes of data; 0 when the query fails

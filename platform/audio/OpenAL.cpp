/*
 * Forwards the sound code's calls to OpenAL one for one, so that OpenAL's own types are needed
 * only on this side of the header. Device and context handles are cast on the way in and out,
 * while names and enum values pass through unchanged, which is why they are checked at compile
 * time. No wrapper looks for errors: a failure stays pending until AlGetError or AlcGetError reads
 * it. The Al calls act on the current context, so a device is opened, a context created on it and
 * made current first.
 */
#include "platform/audio/OpenAL.h"

#include <AL/al.h>
#include <AL/alc.h>

// Arrays of names go to OpenAL without a copy, so an element must be exactly as wide as an ALuint.
static_assert(sizeof(TAlName) == sizeof(ALuint), "names are OpenAL's unsigned ints");
static_assert(AlInvalidName == AL_INVALID_NAME && AlInvalidEnum == AL_INVALID_ENUM &&
                  AlInvalidValue == AL_INVALID_VALUE && AlInvalidOperation == AL_INVALID_OPERATION &&
                  AlOutOfMemory == AL_OUT_OF_MEMORY,
              "error codes are OpenAL's");
static_assert(AlLooping == AL_LOOPING && AlBuffer == AL_BUFFER && AlGain == AL_GAIN &&
                  AlSourceState == AL_SOURCE_STATE && AlBuffersQueued == AL_BUFFERS_QUEUED &&
                  AlBuffersProcessed == AL_BUFFERS_PROCESSED &&
                  AlReferenceDistance == AL_REFERENCE_DISTANCE && AlByteOffset == AL_BYTE_OFFSET,
              "parameters are OpenAL's");
static_assert(AlInitial == AL_INITIAL && AlPlaying == AL_PLAYING && AlPaused == AL_PAUSED &&
                  AlStopped == AL_STOPPED,
              "source states are OpenAL's");
static_assert(AlFormatMono8 == AL_FORMAT_MONO8 && AlFormatMono16 == AL_FORMAT_MONO16 &&
                  AlFormatStereo8 == AL_FORMAT_STEREO8 && AlFormatStereo16 == AL_FORMAT_STEREO16,
              "formats are OpenAL's");

namespace
{
// The handle is the ALCdevice pointer itself under another type, so null stays null.
ALCdevice* Device(TAlDevice iDevice)
{
    return reinterpret_cast<ALCdevice*>(iDevice);
}

ALCcontext* Context(TAlContext iContext)
{
    return reinterpret_cast<ALCcontext*>(iContext);
}
} // namespace

TAlDevice AlcOpenDevice(const char* iName)
{
    return reinterpret_cast<TAlDevice>(alcOpenDevice(iName));
}

bool AlcCloseDevice(TAlDevice iDevice)
{
    return alcCloseDevice(Device(iDevice)) == ALC_TRUE;
}

TAlContext AlcCreateContext(TAlDevice iDevice)
{
    return reinterpret_cast<TAlContext>(alcCreateContext(Device(iDevice), nullptr));
}

bool AlcMakeContextCurrent(TAlContext iContext)
{
    return alcMakeContextCurrent(Context(iContext)) == ALC_TRUE;
}

void AlcDestroyContext(TAlContext iContext)
{
    alcDestroyContext(Context(iContext));
}

int32_t AlcGetError(TAlDevice iDevice)
{
    return alcGetError(Device(iDevice));
}

int32_t AlGetError()
{
    return alGetError();
}

// The text belongs to OpenAL; the caller must not free it.
const char* AlGetErrorText(int32_t iCode)
{
    return alGetString(iCode);
}

void AlDistanceModelNone()
{
    alDistanceModel(AL_NONE);
}

void AlListenerGain(float iGain)
{
    alListenerf(AL_GAIN, iGain);
}

float AlGetListenerGain()
{
    ALfloat gain = 0.0f;
    alGetListenerf(AL_GAIN, &gain);
    return gain;
}

void AlGenSources(int32_t iCount, TAlName* oNames)
{
    alGenSources(iCount, oNames);
}

void AlDeleteSources(int32_t iCount, const TAlName* iNames)
{
    alDeleteSources(iCount, iNames);
}

bool AlIsSource(TAlName iSource)
{
    return alIsSource(iSource) == AL_TRUE;
}

void AlSourcei(TAlName iSource, EAlParam iParam, int32_t iValue)
{
    alSourcei(iSource, iParam, iValue);
}

void AlSourcef(TAlName iSource, EAlParam iParam, float iValue)
{
    alSourcef(iSource, iParam, iValue);
}

int32_t AlGetSourcei(TAlName iSource, EAlParam iParam)
{
    // A failed query leaves the variable unwritten, so this 0 is what the caller then gets.
    ALint value = 0;
    alGetSourcei(iSource, iParam, &value);
    return value;
}

float AlGetSourcef(TAlName iSource, EAlParam iParam)
{
    ALfloat value = 0.0f;
    alGetSourcef(iSource, iParam, &value);
    return value;
}

void AlSourcePlay(TAlName iSource)
{
    alSourcePlay(iSource);
}

void AlSourceStop(TAlName iSource)
{
    // Once a source is stopped, all its queued buffers count as processed and can be unqueued.
    alSourceStop(iSource);
}

void AlSourcePause(TAlName iSource)
{
    alSourcePause(iSource);
}

void AlSourceRewind(TAlName iSource)
{
    alSourceRewind(iSource);
}

void AlSourceQueueBuffers(TAlName iSource, int32_t iCount, const TAlName* iBuffers)
{
    alSourceQueueBuffers(iSource, iCount, iBuffers);
}

void AlSourceUnqueueBuffers(TAlName iSource, int32_t iCount, TAlName* ioBuffers)
{
    // Asking for more buffers than AlBuffersProcessed reports fails the whole call with
    // AlInvalidValue.
    alSourceUnqueueBuffers(iSource, iCount, ioBuffers);
}

void AlGenBuffers(int32_t iCount, TAlName* oNames)
{
    alGenBuffers(iCount, oNames);
}

void AlDeleteBuffers(int32_t iCount, const TAlName* iNames)
{
    // A buffer still attached to a source is not deleted and gives AlInvalidOperation, so detach
    // or unqueue it first.
    alDeleteBuffers(iCount, iNames);
}

bool AlIsBuffer(TAlName iBuffer)
{
    return alIsBuffer(iBuffer) == AL_TRUE;
}

void AlBufferData(TAlName iBuffer, int32_t iFormat, const void* iData, int32_t iSize, int32_t iFrequency)
{
    // OpenAL copies the data, so the caller may free iData on return.
    alBufferData(iBuffer, iFormat, iData, iSize, iFrequency);
}

int32_t AlGetBufferSize(TAlName iBuffer)
{
    ALint size = 0;
    alGetBufferi(iBuffer, AL_SIZE, &size);
    return size;
}

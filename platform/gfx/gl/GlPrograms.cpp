/*
 * Turns the texture-stage setup of the device into linked GL programs and keeps them for reuse.
 * GlProgramKeyOf reduces the state to the values that affect the result, GlFragmentSource writes
 * GLSL from that key alone, and the cache links it with one of two vertex shaders compiled
 * beforehand. Open has to succeed before Get can build a program, and GL calls go to the context
 * current at that moment. Whatever changes the generated source must also be in the key, or two
 * setups would share one program.
 */
#include "platform/gfx/gl/GlPrograms.h"

#include <cstring>
#include <new>

namespace
{
// Clip positions: Direct3D's row-vector transform, then +0.5 pixel right and down so that pixel centres sit
// at whole coordinates, then y turned over because GL row r stores Direct3D row r.
const char* const kTransformedVertexShader = R"(#version 330 core
layout(location = 0) in vec4 aPosition;
layout(location = 1) in vec4 aColor;
layout(location = 2) in vec2 aTexCoord;
uniform mat4 uTransform;
uniform vec4 uViewport;
out vec4 vColor;
out vec2 vTexCoord;
void main()
{
    vec4 clip = uTransform * vec4(aPosition.xyz, 1.0);
    clip.z = 2.0 * clip.z - clip.w;
    clip.x += clip.w / uViewport.z;
    clip.y = -clip.y + clip.w / uViewport.w;
    gl_Position = clip;
    vColor = aColor;
    vTexCoord = aTexCoord;
}
)";

// Pre-transformed vertices are already in target pixels.
const char* const kPretransformedVertexShader = R"(#version 330 core
layout(location = 0) in vec4 aPosition;
layout(location = 1) in vec4 aColor;
layout(location = 2) in vec2 aTexCoord;
uniform vec4 uViewport;
out vec4 vColor;
out vec2 vTexCoord;
void main()
{
    float w = aPosition.w != 0.0 ? 1.0 / aPosition.w : 1.0;
    vec2 ndc = 2.0 * (aPosition.xy + 0.5 - uViewport.xy) / uViewport.zw - 1.0;
    gl_Position = vec4(ndc, 2.0 * aPosition.z - 1.0, 1.0) * w;
    vColor = aColor;
    vTexCoord = aTexCoord;
}
)";

// Entry n names the state that holds argument n, the same index that Reads and the key's argument
// arrays use, so the order must stay 0, 1, 2.
const uint32_t kColorArgStates[3] = {GFXTSS_COLORARG0, GFXTSS_COLORARG1, GFXTSS_COLORARG2};
const uint32_t kAlphaArgStates[3] = {GFXTSS_ALPHAARG0, GFXTSS_ALPHAARG1, GFXTSS_ALPHAARG2};

// Whether the operation reads argument iArg (0, 1 or 2).
bool Reads(uint32_t iOp, int iArg)
{
    // A disabled or zero operation reads nothing, so its arguments stay 0 in the key. An operation
    // added here also needs its own case in CombineText.
    switch (iOp)
    {
    case GFXTOP_SELECTARG1:
        return iArg == 1;
    case GFXTOP_SELECTARG2:
        return iArg == 2;
    case GFXTOP_MODULATE:
        return iArg != 0;
    case GFXTOP_LERP:
        return true;
    default:
        return false;
    }
}

// Copies the operations but just the arguments they read, so that leftover state does not split
// the cache. With SELECTARG1, changing argument 2 from diffuse to texture gives the same key.
TGlStageKey StageKey(const uint32_t* iStates, bool iHasTexture)
{
    TGlStageKey key;
    // The key stores bytes: operation and argument values must fit in 0 to 255, as higher bits are
    // cut off here.
    key.mColorOp = uint8_t(iStates[GFXTSS_COLOROP]);
    key.mAlphaOp = uint8_t(iStates[GFXTSS_ALPHAOP]);
    bool readsTexture = false;
    for (int arg = 0; arg < 3; ++arg)
    {
        if (Reads(key.mColorOp, arg))
            key.mColorArg[arg] = uint8_t(iStates[kColorArgStates[arg]]);
        if (Reads(key.mAlphaOp, arg))
            key.mAlphaArg[arg] = uint8_t(iStates[kAlphaArgStates[arg]]);
        // Reads is asked first so that the 0 of an unread slot is not taken for an argument value.
        readsTexture = readsTexture || (Reads(key.mColorOp, arg) && key.mColorArg[arg] == GFXTA_TEXTURE) ||
                       (Reads(key.mAlphaOp, arg) && key.mAlphaArg[arg] == GFXTA_TEXTURE);
    }
    // A bound texture that no argument reads leaves this 0, so binding or unbinding it does not
    // call for another program.
    key.mSamples = readsTexture && iHasTexture ? 1 : 0;
    return key;
}

// The names returned here are the ones GlFragmentSource declares; renaming one means changing
// both. Values other than the three listed become the texture factor.
std::string ArgText(uint8_t iArg, int iStage)
{
    switch (iArg)
    {
    case GFXTA_DIFFUSE:
        return "vColor";
    case GFXTA_CURRENT:
        return "current";
    case GFXTA_TEXTURE:
        return "texture" + std::to_string(iStage);
    default:
        return "uTextureFactor";
    }
}

// The operation on its arguments, as a vec4 expression.
std::string CombineText(uint8_t iOp, const uint8_t iArgs[3], int iStage)
{
    // All three texts are made, but the text of an unread argument goes unused. The outer
    // parentheses let the caller append .rgb or .a to the whole expression: MODULATE of texture
    // and current at stage 0 gives "(texture0 * current)".
    const std::string a0 = ArgText(iArgs[0], iStage);
    const std::string a1 = ArgText(iArgs[1], iStage);
    const std::string a2 = ArgText(iArgs[2], iStage);
    switch (iOp)
    {
    case GFXTOP_SELECTARG1:
        return a1;
    case GFXTOP_SELECTARG2:
        return a2;
    case GFXTOP_MODULATE:
        return "(" + a1 + " * " + a2 + ")";
    // LERP is handled here. Disabled operations must be filtered out by the caller, which
    // GlFragmentSource does before asking for text.
    default:
        return "(" + a0 + " * " + a1 + " + (vec4(1.0) - " + a0 + ") * " + a2 + ")";
    }
}

// Ignores mSamples on purpose of the declaration: a stage that reads an unbound texture still
// needs its texture variable, holding white.
bool ReadsTexture(const TGlStageKey& iStage)
{
    for (int arg = 0; arg < 3; ++arg)
        if ((Reads(iStage.mColorOp, arg) && iStage.mColorArg[arg] == GFXTA_TEXTURE) ||
            (Reads(iStage.mAlphaOp, arg) && iStage.mAlphaArg[arg] == GFXTA_TEXTURE))
            return true;
    return false;
}

// Gives a shader the caller owns, or 0 with the GL log in oError; a shader that failed is already
// deleted by then.
GLuint Compile(GLenum iType, const char* iSource, std::string& oError)
{
    GLuint shader = glCreateShader(iType);
    glShaderSource(shader, 1, &iSource, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok != GL_TRUE)
    {
        char log[1024] = {0};
        glGetShaderInfoLog(shader, sizeof(log) - 1, nullptr, log);
        oError = std::string("shader: ") + log;
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}
} // namespace

bool TGlProgramKey::operator==(const TGlProgramKey& iOther) const
{
    // Every stage is compared, even those after a disabled one. This works because GlProgramKeyOf
    // leaves them at 0.
    for (uint32_t stage = 0; stage < TGfxState::kStageCount; ++stage)
    {
        const TGlStageKey& a = mStages[stage];
        const TGlStageKey& b = iOther.mStages[stage];
        if (a.mColorOp != b.mColorOp || a.mAlphaOp != b.mAlphaOp || a.mSamples != b.mSamples ||
            std::memcmp(a.mColorArg, b.mColorArg, 3) != 0 || std::memcmp(a.mAlphaArg, b.mAlphaArg, 3) != 0)
            return false;
    }
    return mPretransformed == iOther.mPretransformed;
}

TGlProgramKey GlProgramKeyOf(const TGfxState& iState, const bool iHasTexture[TGfxState::kStageCount],
                             bool iPretransformed)
{
    TGlProgramKey key;
    key.mPretransformed = iPretransformed ? 1 : 0;
    // A disabled stage ends the chain: it and every later stage add nothing.
    for (uint32_t stage = 0; stage < TGfxState::kStageCount; ++stage)
    {
        const uint32_t* states = iState.mStageStates[stage];
        if (states[GFXTSS_COLOROP] == GFXTOP_DISABLE)
        {
            // The alpha operation and arguments of this stage are left at 0 too. If stage 0 is
            // disabled, nothing set on stage 1 can change the key.
            key.mStages[stage].mColorOp = GFXTOP_DISABLE;
            break;
        }
        key.mStages[stage] = StageKey(states, iHasTexture[stage]);
    }
    return key;
}

std::string GlFragmentSource(const TGlProgramKey& iKey)
{
    // The variable "current" starts as the vertex colour and each active stage replaces it, so
    // with no active stage the output is the vertex colour itself.
    std::string source = "#version 330 core\n"
                         "in vec4 vColor;\n"
                         "in vec2 vTexCoord;\n"
                         "uniform sampler2D uTexture0;\n"
                         "uniform sampler2D uTexture1;\n"
                         "uniform vec4 uTextureFactor;\n"
                         "out vec4 oColor;\n"
                         "void main()\n"
                         "{\n"
                         "    vec4 current = vColor;\n";
    for (uint32_t stage = 0; stage < TGfxState::kStageCount; ++stage)
    {
        const TGlStageKey& key = iKey.mStages[stage];
        // Zero is what stages after a disabled one hold, so either value ends the chain.
        if (key.mColorOp == GFXTOP_DISABLE || key.mColorOp == 0)
            break;
        const std::string index = std::to_string(stage);
        if (ReadsTexture(key))
            source +=
                "    vec4 texture" + index + " = " +
                (key.mSamples ? "texture(uTexture" + index + ", vTexCoord)" : std::string("vec4(1.0)")) +
                ";\n";
        // A disabled alpha operation passes the incoming alpha on while the colour operation still
        // applies.
        const std::string alpha = key.mAlphaOp == GFXTOP_DISABLE
                                      ? std::string("current.a")
                                      : CombineText(key.mAlphaOp, key.mAlphaArg, int(stage)) + ".a";
        // Colour and alpha go into one assignment so that both read the previous stage's
        // "current". Modulating texture by diffuse, with alpha selecting the texture, gives
        // "current = vec4((texture0 * vColor).rgb, texture0.a);" at stage 0.
        source += "    current = vec4(" + CombineText(key.mColorOp, key.mColorArg, int(stage)) + ".rgb, " +
                  alpha + ");\n";
    }
    return source + "    oColor = current;\n}\n";
}

CGlProgramCache::~CGlProgramCache()
{
    Release();
}

bool CGlProgramCache::Open(std::string& oError)
{
    // The second shader is compiled only after the first succeeds, so oError keeps the first
    // failure. Slot 0 is for transformed vertices and slot 1 for pre-transformed ones, as Get
    // expects.
    mVertexShaders[0] = Compile(GL_VERTEX_SHADER, kTransformedVertexShader, oError);
    mVertexShaders[1] =
        mVertexShaders[0] ? Compile(GL_VERTEX_SHADER, kPretransformedVertexShader, oError) : 0;
    return mVertexShaders[1] != 0;
}

void CGlProgramCache::Release()
{
    // Pointers handed out by Get are invalid after this. Clearing the list and zeroing the shader
    // names makes a second call, such as the destructor's, do nothing.
    for (const std::unique_ptr<TGlProgram>& program : mPrograms)
        glDeleteProgram(program->mName);
    mPrograms.clear();
    for (GLuint& shader : mVertexShaders)
    {
        if (shader)
            glDeleteShader(shader);
        shader = 0;
    }
}

TGlProgram* CGlProgramCache::Get(const TGlProgramKey& iKey, std::string& oError)
{
    // Each program has its own heap allocation, so a returned pointer stays valid when the vector
    // grows.
    for (const std::unique_ptr<TGlProgram>& program : mPrograms)
        if (program->mKey == iKey)
            return program.get();
    if (!mVertexShaders[0] || !mVertexShaders[1])
        return nullptr;

    const std::string source = GlFragmentSource(iKey);
    // A failed build is not stored, so the next request for the same key compiles again.
    GLuint fragment = Compile(GL_FRAGMENT_SHADER, source.c_str(), oError);
    if (!fragment)
        return nullptr;
    std::unique_ptr<TGlProgram> program(new (std::nothrow) TGlProgram());
    if (!program)
    {
        glDeleteShader(fragment);
        oError = "out of memory";
        return nullptr;
    }
    program->mKey = iKey;
    program->mName = glCreateProgram();
    glAttachShader(program->mName, mVertexShaders[iKey.mPretransformed ? 1 : 0]);
    glAttachShader(program->mName, fragment);
    glLinkProgram(program->mName);
    // GL keeps a deleted shader alive while it is attached. Detaching lets the fragment shader go
    // at once, and the linked program no longer needs either one.
    glDetachShader(program->mName, mVertexShaders[iKey.mPretransformed ? 1 : 0]);
    glDetachShader(program->mName, fragment);
    glDeleteShader(fragment);
    GLint ok = GL_FALSE;
    glGetProgramiv(program->mName, GL_LINK_STATUS, &ok);
    if (ok != GL_TRUE)
    {
        char log[1024] = {0};
        glGetProgramInfoLog(program->mName, sizeof(log) - 1, nullptr, log);
        oError = std::string("program: ") + log;
        // The unique_ptr frees only the struct, so the GL program is deleted by hand.
        glDeleteProgram(program->mName);
        return nullptr;
    }
    // Samplers and uniforms are program state: the samplers are set once here, the rest when first drawn.
    GLint previous = 0;
    // glUniform1i writes to the program in use, so this one is made current briefly and the
    // previous one put back.
    glGetIntegerv(GL_CURRENT_PROGRAM, &previous);
    glUseProgram(program->mName);
    // Stage n samples texture unit n. A sampler the shader does not use has location -1, which GL
    // ignores.
    glUniform1i(glGetUniformLocation(program->mName, "uTexture0"), 0);
    glUniform1i(glGetUniformLocation(program->mName, "uTexture1"), 1);
    glUseProgram(GLuint(previous));
    // A pre-transformed program has no uTransform, so its location is -1.
    program->mTransform = glGetUniformLocation(program->mName, "uTransform");
    program->mViewport = glGetUniformLocation(program->mName, "uViewport");
    program->mTextureFactor = glGetUniformLocation(program->mName, "uTextureFactor");
    mPrograms.push_back(std::move(program));
    return mPrograms.back().get();
}

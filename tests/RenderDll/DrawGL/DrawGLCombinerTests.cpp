// Combiner and texture-shader scripts over the recording table: each
// statement form gives its GL calls, the recording replays exactly those
// calls, the parser's messages carry their line, and the entry's checks.
#include "DrawGLTestSupport.h"
#include <cstring>
#include "Engine/App/RenderDriver.h"
#include "RenderDll/Common/RenderFeatures.h"
#include "RenderDll/Common/Effector.h"

namespace {

// The fixture gives each test a renderer of its own, built through the module's entry, with
// recorders standing in the GL table. A test runs scripts or recordings through the hooks and
// compares gGLRecorder.mCalls with a hand-written list. Since both gpSystem and the recorder are
// globals, SetUp replaces them and TearDown puts the old gpSystem back.
class DrawGLCombiners : public testing::Test
{
protected:
    // Taken when the fixture object is constructed, which is before SetUp swaps gpSystem, so
    // TearDown has the former pointer to restore.
    CSystemDriver*      mpSavedSystem = gpSystem;
    CDrawGLSystem       mSystem;
    SEngineServices     mServices;
    CRender3D*          mpRender = nullptr;
    const SDrawGLHooks* H = DrawGLModule().mpHooks;
    CRender3DOpenGL*    R = nullptr;
    // The argument vector needs a writable char*, so the name sits in an array rather than being a
    // string literal. The list ends in a null after its one entry.
    char                mArg0[8] = "Norva";
    char*               mArgv[2] = { mArg0, nullptr };

    // A failed assertion here skips the test body but TearDown still runs. The system driver is
    // set before the video variables and the renderer are made, so code that uses gpSystem
    // meanwhile reaches mSystem.
    void SetUp() override
    {
        ASSERT_NE(H, nullptr);
        gpSystem = &mSystem;
        RegisterVideoVariables();
        FillTestServices(&mServices);
        // The recorder is global. Assigning a fresh one drops the calls left by the test before.
        gGLRecorder = SGLRecorder();
        mpRender = DrawGLModule().mpConstruct(1, mArgv, &mServices);
        ASSERT_NE(mpRender, nullptr);
        R = H->Renderer();
        InstallRecorders(H);
        // Both extension bits are on, so either kind of script gets through the entry's check.
        // Tests of a refusal change the flags themselves.
        R->mnDeviceFlags = RFT_NV_RC | RFT_NV_TS;
        // A passed texture-shader check is remembered beyond the test that made it. Without this
        // reset, a test expecting a refusal would depend on which tests ran before it.
        H->ResetNVParseChecks();
    }

    void TearDown() override
    {
        // mpRender stays null when SetUp stopped at an earlier assertion. Otherwise the library is
        // freed while the renderer still exists, and the renderer is deleted after it.
        if (mpRender)
        {
            H->FreeLibrary();
            delete mpRender;
        }
        UnregisterVideoVariables();
        gpSystem = mpSavedSystem;
    }

    // Runs one script and returns its messages; an empty result means success. The pointer also
    // picks the mode: null sends the calls to the GL table, a vector makes the parser record into
    // it instead.
    std::vector<std::string> Parse(const std::string& script, std::vector<uint8_t>* bytes = nullptr)
    {
        std::vector<std::string> errors;
        H->NVParse(script.c_str(), bytes != nullptr, bytes, &errors);
        return errors;
    }
};

// Builds the expected input call, with its arguments in the order of the GL function. The stage
// counts from 0 and is added to GL_COMBINER0_NV. The casts are needed because a GLenum that is not
// a constant may not narrow to double inside braces.
SGLCall In(int stage, GLenum portion, GLenum var, GLenum reg, GLenum map, GLenum use)
{
    return Call("glCombinerInputNV", { (double)(GL_COMBINER0_NV + stage), (double)portion, (double)var,
                                       (double)reg, (double)map, (double)use });
}

// Builds the expected output call. The defaults describe a plain portion: no scale, no bias,
// products rather than dot products, and a sum rather than a mux. The three integers at the end
// are the booleans for the AB dot, the CD dot and the mux, in that order.
SGLCall Out(int stage, GLenum portion, GLenum ab, GLenum cd, GLenum sum, GLenum scale = GL_NONE,
            GLenum bias = GL_NONE, int abDot = 0, int cdDot = 0, int mux = 0)
{
    return Call("glCombinerOutputNV", { (double)(GL_COMBINER0_NV + stage), (double)portion, (double)ab, (double)cd,
                                        (double)sum, (double)scale, (double)bias, (double)abDot, (double)cdDot,
                                        (double)mux });
}

SGLCall Final(GLenum var, GLenum reg, GLenum map, GLenum use)
{
    return Call("glFinalCombinerInputNV", { (double)var, (double)reg, (double)map, (double)use });
}

// Expected call for the stage count. A parsed script gives it last, after its final-combiner
// inputs, while the bump set-ups further down give it first.
SGLCall Stages(int n)
{
    return Call("glCombinerParameteriNV", { GL_NUM_GENERAL_COMBINERS_NV, (double)n });
}

SGLCall Unit(int u)
{
    return Call("glActiveTextureARB", { (double)(GL_TEXTURE0_ARB + u) });
}

// Expected texture-shader setting for the unit that is current. DrawGLPShaders has a member of the
// same name that hides this function, so its tests have to write ::Shader.
SGLCall Shader(GLenum pname, GLenum value)
{
    return Call("glTexEnvi", { GL_TEXTURE_SHADER_NV, (double)pname, (double)value });
}

// The mapping expected wherever a script names a register without a mapping function or a minus
// sign.
const GLenum U = GL_UNSIGNED_IDENTITY_NV;
// A stage with no alpha portion still gets an alpha output, with all three results discarded.
// gScripts copies this object while it is being initialised, so the definition has to stay above
// that table.
const SGLCall EMPTY_ALPHA0 = Out(0, GL_ALPHA, GL_DISCARD_NV, GL_DISCARD_NV, GL_DISCARD_NV);

struct SScriptCase
{
    const char*          mpWhat;
    // The first seven characters are the marker that picks the language: !!RC1.0 for combiners,
    // !!TS1.0 for texture shaders.
    const char*          mpScript;
    // The complete list of calls in order. A missing, extra or moved call fails the comparison.
    std::vector<SGLCall> mCalls;
};

// How forms map to calls: a constant set outside the stages gives glCombinerParameterfvNV, while
// one inside a stage first enables per-stage constants and uses the stage call. In the final
// combiner, lerp(x, y, z) + w fills A, B, C and D in that order, and without the sum D is zero;
// out.a fills G. final_product fills E and F and is then read as GL_E_TIMES_F_NV. In an alpha
// portion a bare register reads its alpha, and .b reads its blue.
const SScriptCase gScripts[] = {
    { "dot product with constants, scale and the final combiner",
      "!!RC1.0\n"
      "const0 = (0.5, 0.25, 0, 1);\n"
      "{ rgb { spare0 = expand(tex0) . expand(col0); scale_by_two(); } }\n"
      "out.rgb = lerp(spare0, tex1, zero) + col0;\n"
      "out.a = unsigned_invert(tex0.a);\n",
      { Call("glCombinerParameterfvNV", { GL_CONSTANT_COLOR0_NV, 0.5, 0.25, 0, 1 }),
        In(0, GL_RGB, GL_VARIABLE_A_NV, GL_TEXTURE0_ARB, GL_EXPAND_NORMAL_NV, GL_RGB),
        In(0, GL_RGB, GL_VARIABLE_B_NV, GL_PRIMARY_COLOR_NV, GL_EXPAND_NORMAL_NV, GL_RGB),
        Out(0, GL_RGB, GL_SPARE0_NV, GL_DISCARD_NV, GL_DISCARD_NV, GL_SCALE_BY_TWO_NV, GL_NONE, 1),
        EMPTY_ALPHA0,
        Final(GL_VARIABLE_A_NV, GL_SPARE0_NV, U, GL_RGB), Final(GL_VARIABLE_B_NV, GL_TEXTURE1_ARB, U, GL_RGB),
        Final(GL_VARIABLE_C_NV, GL_ZERO, U, GL_RGB), Final(GL_VARIABLE_D_NV, GL_PRIMARY_COLOR_NV, U, GL_RGB),
        Final(GL_VARIABLE_G_NV, GL_TEXTURE0_ARB, GL_UNSIGNED_INVERT_NV, GL_ALPHA), Stages(1) } },
    { "sum, mux, a stage constant, blue, negations and two stages",
      "!!RC1.0\n"
      "{\n"
      "  const1 = (1, 0, 0, 1);\n"
      "  rgb { spare0 = tex0 * const1 + -col0 * half_bias(tex1); }\n"
      "  alpha { discard = tex0.b * col0; discard = tex1 * -expand(col1); spare1 = mux();\n"
      "          bias_by_negative_one_half(); }\n"
      "}\n"
      "{ rgb { spare1 = spare0 * zero; scale_by_one_half(); } }  // second stage\n"
      "final_product = spare0 * col1;\n"
      "out.rgb = lerp(final_product, color_sum, fog);\n",
      { Call("glEnable", { GL_PER_STAGE_CONSTANTS_NV }),
        Call("glCombinerStageParameterfvNV", { GL_COMBINER0_NV, GL_CONSTANT_COLOR1_NV, 1, 0, 0, 1 }),
        In(0, GL_RGB, GL_VARIABLE_A_NV, GL_TEXTURE0_ARB, U, GL_RGB),
        In(0, GL_RGB, GL_VARIABLE_B_NV, GL_CONSTANT_COLOR1_NV, U, GL_RGB),
        In(0, GL_RGB, GL_VARIABLE_C_NV, GL_PRIMARY_COLOR_NV, GL_SIGNED_NEGATE_NV, GL_RGB),
        In(0, GL_RGB, GL_VARIABLE_D_NV, GL_TEXTURE1_ARB, GL_HALF_BIAS_NORMAL_NV, GL_RGB),
        Out(0, GL_RGB, GL_DISCARD_NV, GL_DISCARD_NV, GL_SPARE0_NV),
        In(0, GL_ALPHA, GL_VARIABLE_A_NV, GL_TEXTURE0_ARB, U, GL_BLUE),
        In(0, GL_ALPHA, GL_VARIABLE_B_NV, GL_PRIMARY_COLOR_NV, U, GL_ALPHA),
        In(0, GL_ALPHA, GL_VARIABLE_C_NV, GL_TEXTURE1_ARB, U, GL_ALPHA),
        In(0, GL_ALPHA, GL_VARIABLE_D_NV, GL_SECONDARY_COLOR_NV, GL_EXPAND_NEGATE_NV, GL_ALPHA),
        Out(0, GL_ALPHA, GL_DISCARD_NV, GL_DISCARD_NV, GL_SPARE1_NV, GL_NONE, GL_BIAS_BY_NEGATIVE_ONE_HALF_NV, 0, 0,
            1),
        In(1, GL_RGB, GL_VARIABLE_A_NV, GL_SPARE0_NV, U, GL_RGB), In(1, GL_RGB, GL_VARIABLE_B_NV, GL_ZERO, U, GL_RGB),
        Out(1, GL_RGB, GL_SPARE1_NV, GL_DISCARD_NV, GL_DISCARD_NV, GL_SCALE_BY_ONE_HALF_NV),
        Out(1, GL_ALPHA, GL_DISCARD_NV, GL_DISCARD_NV, GL_DISCARD_NV),
        Final(GL_VARIABLE_E_NV, GL_SPARE0_NV, U, GL_RGB), Final(GL_VARIABLE_F_NV, GL_SECONDARY_COLOR_NV, U, GL_RGB),
        Final(GL_VARIABLE_A_NV, GL_E_TIMES_F_NV, U, GL_RGB),
        Final(GL_VARIABLE_B_NV, GL_SPARE0_PLUS_SECONDARY_COLOR_NV, U, GL_RGB),
        Final(GL_VARIABLE_C_NV, GL_FOG, U, GL_RGB), Final(GL_VARIABLE_D_NV, GL_ZERO, U, GL_RGB), Stages(2) } },
    { "texture shader units with their inputs",
      "!!TS1.0\n"
      "texture_2d();\n"
      "dot_product_2d_1of2(tex0);\n"
      "dot_product_2d_2of2(tex0);\n"
      "nop();\n",
      { Unit(0), Shader(GL_SHADER_OPERATION_NV, GL_TEXTURE_2D), Unit(1),
        Shader(GL_SHADER_OPERATION_NV, GL_DOT_PRODUCT_NV), Shader(GL_PREVIOUS_TEXTURE_INPUT_NV, GL_TEXTURE0_ARB),
        Unit(2), Shader(GL_SHADER_OPERATION_NV, GL_DOT_PRODUCT_TEXTURE_2D_NV),
        Shader(GL_PREVIOUS_TEXTURE_INPUT_NV, GL_TEXTURE0_ARB), Unit(3), Shader(GL_SHADER_OPERATION_NV, GL_NONE) } },
    { "cube map and dependent reads",
      "!!TS1.0 texture_cube_map(); dependent_gb(tex0); pass_through();",
      { Unit(0), Shader(GL_SHADER_OPERATION_NV, GL_TEXTURE_CUBE_MAP_ARB), Unit(1),
        Shader(GL_SHADER_OPERATION_NV, GL_DEPENDENT_GB_TEXTURE_2D_NV),
        Shader(GL_PREVIOUS_TEXTURE_INPUT_NV, GL_TEXTURE0_ARB), Unit(2),
        Shader(GL_SHADER_OPERATION_NV, GL_PASS_THROUGH_NV) } },
};

// Parsed straight to the GL, and recorded then replayed: the same calls,
// and none while recording.
TEST_F(DrawGLCombiners, EachStatementGivesItsCallsAndTheRecordingReplaysThem)
{
    for (const SScriptCase& c : gScripts)
    {
        SCOPED_TRACE(c.mpWhat);
        gGLRecorder.mCalls.clear();
        // Comparing with an empty list, rather than testing for emptiness, makes a failure print
        // the unexpected message.
        EXPECT_EQ(Parse(c.mpScript), std::vector<std::string>{});
        EXPECT_EQ(gGLRecorder.mCalls, c.mCalls);

        gGLRecorder.mCalls.clear();
        std::vector<uint8_t> bytes;
        EXPECT_EQ(Parse(c.mpScript, &bytes), std::vector<std::string>{});
        EXPECT_TRUE(gGLRecorder.mCalls.empty());
        ASSERT_FALSE(bytes.empty());
        // The player is given no length and runs until it meets opcode 0, so the end mark has to
        // be there before the bytes are played.
        bytes.push_back(0);
        EXPECT_EQ(H->PlayGLRecord(bytes.data()), 1);
        EXPECT_EQ(gGLRecorder.mCalls, c.mCalls);
    }
    // The twelve entries hold the recorders again.
    for (const char* name : { "glEnable", "glDisable", "glActiveTextureARB", "glTexEnvi", "glCombinerInputNV" })
        EXPECT_NE(H->mpSlots[EntryIndex(H, name)], nullptr) << name;
    // Calls straight through the glEnable slot. Had the recording left a function of its own
    // there, this call would not show up in the recorder.
    gGLRecorder.mCalls.clear();
    reinterpret_cast<void (APIENTRY*)(GLenum)>(H->mpSlots[EntryIndex(H, "glEnable")])(GL_BLEND);
    EXPECT_EQ(gGLRecorder.mCalls, std::vector<SGLCall>{ Call("glEnable", { GL_BLEND }) });
}

// Appends the low byte first, so 0x1234 becomes 34 12. Bits above the sixteenth are dropped, which
// is enough for the GL constants used here.
void Put16(std::vector<uint8_t>& b, unsigned v)
{
    b.push_back((uint8_t)(v & 0xff));
    b.push_back((uint8_t)(v >> 8));
}

// The low half goes first, so the value 3 becomes 03 00 00 00.
void Put32(std::vector<uint8_t>& b, uint32_t v)
{
    Put16(b, v & 0xffff);
    Put16(b, v >> 16);
}

// Stores the bit pattern of the float, not its value converted to an integer: 2.0f is 0x40000000
// and becomes 00 00 00 40. memcpy reads the bits without breaking the aliasing rules.
void PutF(std::vector<uint8_t>& b, float f)
{
    uint32_t v;
    memcpy(&v, &f, 4);
    Put32(b, v);
}

// Every opcode from bytes laid out by hand, packed little-endian.
TEST_F(DrawGLCombiners, PlayerDecodesEveryOpcodeAndStopsAtAnUnknownOne)
{
    // Each record is one opcode byte followed by its arguments in the order of the GL call. Enums
    // take 16 bits and floats 32, with no padding between them.
    std::vector<uint8_t> b;
    b.push_back(1); Put16(b, GL_TEXTURE_ENV); Put16(b, GL_TEXTURE_ENV_MODE); Put16(b, GL_MODULATE);
    b.push_back(2); Put16(b, GL_TEXTURE_ENV); Put16(b, GL_RGB_SCALE_EXT); PutF(b, 2.0f);
    b.push_back(3); Put16(b, GL_TEXTURE_ENV); Put16(b, GL_TEXTURE_ENV_COLOR);
    for (float f : { 0.25f, 0.5f, 0.75f, 1.0f })
        PutF(b, f);
    b.push_back(4); Put16(b, GL_TEXTURE2_ARB);
    // One opcode byte and six 16-bit values: stage, portion, variable, register, mapping and
    // component, 13 bytes in all.
    b.push_back(5);
    for (unsigned v : { (unsigned)GL_COMBINER1_NV, (unsigned)GL_RGB, (unsigned)GL_VARIABLE_C_NV,
                        (unsigned)GL_SPARE1_NV, (unsigned)GL_EXPAND_NORMAL_NV, (unsigned)GL_ALPHA })
        Put16(b, v);
    b.push_back(6);
    for (unsigned v : { (unsigned)GL_COMBINER0_NV, (unsigned)GL_ALPHA, (unsigned)GL_SPARE0_NV,
                        (unsigned)GL_DISCARD_NV, (unsigned)GL_DISCARD_NV, (unsigned)GL_SCALE_BY_FOUR_NV,
                        (unsigned)GL_NONE })
        Put16(b, v);
    // The AB dot, CD dot and mux flags take one byte each, so the record is 1 + 7 * 2 + 3 = 18
    // bytes. The values differ between the first flag and the others, so reading them in reverse
    // order would be noticed.
    b.insert(b.end(), { 0, 1, 1 });
    b.push_back(7); Put16(b, GL_CONSTANT_COLOR1_NV);
    for (float f : { 1.0f, 0.0f, 0.5f, 0.125f })
        PutF(b, f);
    // The parameter name is 16 bits but its value is a full 32, which makes 7 bytes. Reading the
    // value as 16 bits would leave two zero bytes, and the next one would be taken for the end
    // mark.
    b.push_back(8); Put16(b, GL_NUM_GENERAL_COMBINERS_NV); Put32(b, 3);
    b.push_back(9);
    for (unsigned v : { (unsigned)GL_VARIABLE_G_NV, (unsigned)GL_TEXTURE3_ARB, (unsigned)GL_UNSIGNED_INVERT_NV,
                        (unsigned)GL_ALPHA })
        Put16(b, v);
    b.push_back(10); Put16(b, GL_COMBINER5_NV); Put16(b, GL_CONSTANT_COLOR0_NV);
    for (float f : { 0.0f, 0.25f, 0.0f, 1.0f })
        PutF(b, f);
    // Opcode 11 is a disable and 12 an enable. Each carries just the capability, 3 bytes in all.
    b.push_back(11); Put16(b, GL_REGISTER_COMBINERS_NV);
    b.push_back(12); Put16(b, GL_TEXTURE_SHADER_NV);
    ASSERT_EQ(b.size(), 7u + 9 + 21 + 3 + 13 + 18 + 19 + 7 + 9 + 21 + 3 + 3);
    // The end mark goes on a copy, so b keeps bare records and its start can be cut out again
    // below.
    std::vector<uint8_t> ended = b;
    ended.push_back(0);

    EXPECT_EQ(H->PlayGLRecord(ended.data()), 1);
    const std::vector<SGLCall> calls = {
        Call("glTexEnvi", { GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE }),
        Call("glTexEnvf", { GL_TEXTURE_ENV, GL_RGB_SCALE_EXT, 2 }),
        Call("glTexEnvfv", { GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, 0.25, 0.5, 0.75, 1 }),
        Unit(2),
        In(1, GL_RGB, GL_VARIABLE_C_NV, GL_SPARE1_NV, GL_EXPAND_NORMAL_NV, GL_ALPHA),
        Out(0, GL_ALPHA, GL_SPARE0_NV, GL_DISCARD_NV, GL_DISCARD_NV, GL_SCALE_BY_FOUR_NV, GL_NONE, 0, 1, 1),
        Call("glCombinerParameterfvNV", { GL_CONSTANT_COLOR1_NV, 1, 0, 0.5, 0.125 }),
        Stages(3),
        Final(GL_VARIABLE_G_NV, GL_TEXTURE3_ARB, GL_UNSIGNED_INVERT_NV, GL_ALPHA),
        Call("glCombinerStageParameterfvNV", { GL_COMBINER5_NV, GL_CONSTANT_COLOR0_NV, 0, 0.25, 0, 1 }),
        Call("glDisable", { GL_REGISTER_COMBINERS_NV }),
        Call("glEnable", { GL_TEXTURE_SHADER_NV }),
    };
    EXPECT_EQ(gGLRecorder.mCalls, calls);

    // An unknown opcode after the first record: that call stands.
    gGLRecorder.mCalls.clear();
    // Seven bytes are exactly the first record, one opcode and three enums. 13 is one past the
    // last opcode. The zeros after it matter: a player that skipped the unknown byte would find an
    // end mark and return 1, not the 0 expected here.
    std::vector<uint8_t> broken(b.begin(), b.begin() + 7);
    broken.insert(broken.end(), { 13, 0, 0, 0 });
    EXPECT_EQ(H->PlayGLRecord(broken.data()), 0);
    EXPECT_EQ(gGLRecorder.mCalls, std::vector<SGLCall>{ calls[0] });
}

// The recorded stream of a combiner output is its 18 bytes, the booleans
// last as single bytes.
TEST_F(DrawGLCombiners, RecordedOutputKeepsItsBooleansAsBytes)
{
    // Two dot products fill all four inputs of the portion: tex0 and tex1 go to A and B, col0 and
    // col1 to C and D.
    std::vector<uint8_t> bytes;
    ASSERT_EQ(Parse("!!RC1.0 { rgb { spare0 = tex0 . tex1; spare1 = col0 . col1; } }", &bytes),
              std::vector<std::string>{});
    // Four inputs (13 bytes each), then the rgb output.
    ASSERT_GE(bytes.size(), 4u * 13 + 18);
    // The output record starts at byte 52, after four inputs of 13 bytes. Within it byte 0 is the
    // opcode, 1 to 14 are seven 16-bit values (stage, portion, AB, CD, sum, scale, bias), and 15
    // to 17 are the flags.
    const uint8_t* out = bytes.data() + 4 * 13;
    EXPECT_EQ(out[0], 6);
    EXPECT_EQ(out[1] | out[2] << 8, GL_COMBINER0_NV);
    EXPECT_EQ(out[5] | out[6] << 8, GL_SPARE0_NV);
    EXPECT_EQ(out[7] | out[8] << 8, GL_SPARE1_NV);
    // Both products are dot products and there is no mux, hence 1, 1, 0.
    EXPECT_EQ(std::vector<uint8_t>(out + 15, out + 18), (std::vector<uint8_t>{ 1, 1, 0 }));
}

TEST_F(DrawGLCombiners, ScriptErrorsNameTheirLineAndStopTheScript)
{
    std::string nine = "!!RC1.0\n";
    for (int i = 0; i < 9; i++)
        nine += "{ rgb { spare0 = tex0 * col0; } }\n";
    struct
    {
        std::string mScript;
        std::string mError;
    } cases[] = {
        { "!!RC1.0\n{ rgb {\n spare0 = tex9 * col0; } }", "error on line 3: unknown register 'tex9'" },
        { "!!RC1.0\n{ rgb { spare0 = tex0 * col0 } }", "error on line 2: expected ';' before '}'" },
        { "!!RC1.0\nconst0 = (1, 2, 3);", "error on line 2: expected ',' before ')'" },
        { "!!RC1.0\n{ alpha { spare0 = tex0 . col0; } }", "error on line 2: an alpha portion has no dot product" },
        { "!!RC1.0\n{ rgb { fog = tex0 * col0; } }", "error on line 2: register cannot be written" },
        { "!!RC1.0\n{ rgb { spare0 = tex0 * col0; spare0 = tex1 * col1; } }",
          "error on line 2: a portion writes one register twice" },
        { "!!RC1.0\n{ rgb { spare0 = mux(); } }", "error on line 2: mux() needs two products before it" },
        { "!!RC1.0\n{ rgb { spare0 = tex0.b * col0; } }", "error on line 2: an rgb portion cannot read .b" },
        { "!!RC1.0\n{ rgb { spare0 = unsigned_invert(tex0) * col0; } }\nout.a = expand(tex0);",
          "error on line 3: the final combiner takes only unsigned() and unsigned_invert()" },
        { nine, "error on line 10: more than 8 general combiner stages" },
        { "!!RC1.0\n// nothing but a comment\n", "error on line 3: no general combiner stage" },
        { "!!RC1.0\n{ rgb { spare0 = tex0 * col0; } } $", "error on line 2: unexpected character '$'" },
        { "!!TS1.0\ntexture_2d();\ndependent_ar(tex1);", "error on line 3: tex1 is not an earlier unit" },
        { "!!TS1.0\n\nbogus();", "error on line 3: unknown operation 'bogus'" },
        { "!!TS1.0 nop(); nop(); nop(); nop();\nnop();", "error on line 2: more than 4 texture units" },
        { "!!TS1.0 texture_2d(tex0);", "error on line 1: expected ')' before 'tex0'" },
        { "!!XX1.0 nop();", "Invalid string. First 7 characters must be: !!RC1.0 or !!TS1.0" },
        { "", "Invalid string. First 7 characters must be: !!RC1.0 or !!TS1.0" },
    };
    for (const auto& c : cases)
    {
        // Passing a vector runs these scripts in recording mode, so the messages are shown to come
        // out there as well.
        std::vector<uint8_t> bytes;
        EXPECT_EQ(Parse(c.mScript, &bytes), std::vector<std::string>{ c.mError }) << c.mScript;
    }
}

TEST_F(DrawGLCombiners, EntryNeedsTheExtensionsAndTheirEntryPoints)
{
    // The script has no constants of its own, so the refusals below come from the entry's checks
    // and not from what the script uses.
    const char* rc = "!!RC1.0 { rgb { spare0 = tex0 * col0; } }";
    // The switch off, entry points present: refused.
    R->mnDeviceFlags = RFT_NV_TS;
    EXPECT_EQ(Parse(rc), std::vector<std::string>{ "Unable to initialize GL_NV_register_combiners" });
    R->mnDeviceFlags = RFT_NV_RC | RFT_NV_TS;
    // Keeps the address of the slot as well as its contents, so that the entry can be emptied and
    // put back.
    void** stage = &H->mpSlots[EntryIndex(H, "glCombinerStageParameterfvNV")];
    void* saved = *stage;
    *stage = nullptr;
    gGLRecorder.mCalls.clear();
    std::vector<uint8_t> bytes;
    // The stage-constant function belongs to the second combiner extension. Its absence refuses
    // even a script without a stage constant, and nothing has been recorded or sent to the GL by
    // then.
    EXPECT_EQ(Parse(rc, &bytes), std::vector<std::string>{ "Unable to initialize GL_NV_register_combiners2" });
    EXPECT_TRUE(bytes.empty());
    EXPECT_TRUE(gGLRecorder.mCalls.empty());
    *stage = saved;
    // This entry is left empty. The rest of the test parses texture-shader scripts only, and those
    // still succeed without it.
    H->mpSlots[EntryIndex(H, "glCombinerParameterfvNV")] = nullptr;
    EXPECT_EQ(Parse(rc), std::vector<std::string>{ "Unable to initialize GL_NV_register_combiners" });

    // The texture-shader check is made once in the driver's life.
    R->mnDeviceFlags = 0;
    // A refusal is not remembered: the next parse, with the flag on, succeeds. It is that success
    // which is kept, so the last parse passes even with the flag off again.
    EXPECT_EQ(Parse("!!TS1.0 nop();"), std::vector<std::string>{ "Unable to initialize GL_NV_texture_shader" });
    R->mnDeviceFlags = RFT_NV_TS;
    EXPECT_EQ(Parse("!!TS1.0 nop();"), std::vector<std::string>{});
    R->mnDeviceFlags = 0;
    EXPECT_EQ(Parse("!!TS1.0 nop();"), std::vector<std::string>{});
}

} // namespace

// ---------------------------------------------------------------- pixel shaders

namespace {

// Adds pixel shaders to the combiner fixture. A shader goes through three steps: mfCompile picks
// its scripts out of the text, mfBuild records the static ones, and mfSet(1) replays recordings or
// parses scripts into the GL table, while mfSet(0) switches the extensions off.
class DrawGLPShaders : public DrawGLCombiners
{
protected:
    // Zeroed, aligned storage used as an SEffector without running its constructor. Apart from the
    // name written in Effector(), its fields stay zero.
    alignas(SEffector) unsigned char mEffector[sizeof(SEffector)] = {};

    // The shaders go first, while the library and the renderer that the base class tears down are
    // still there.
    void TearDown() override
    {
        H->PShaderClearAll();
        DrawGLCombiners::TearDown();
    }

    // The name matters because the messages about rejected scripts quote it, and the tests compare
    // that text.
    SEffector* Effector()
    {
        SEffector* ef = reinterpret_cast<SEffector*>(mEffector);
        snprintf(ef->msName, sizeof ef->msName, "%s", "hw_wall");
        return ef;
    }

    // Creates or finds the shader and compiles its text, but does not build it; a test that wants
    // recordings calls mfBuild itself. The result of 1 is expected even when a script is rejected,
    // so callers check the script pointers. The checks are EXPECT because ASSERT needs a function
    // returning void.
    CPShader_GL* Shader(const char* name, const std::string& body)
    {
        CPShader* ps = H->PShaderForName(name, 0);
        EXPECT_NE(ps, nullptr);
        // mfCompile takes a writable char*, so it gets a private copy instead of the caller's
        // constant string.
        std::string text = body;
        EXPECT_EQ(ps->mfCompile(&text[0], Effector()), 1);
        return static_cast<CPShader_GL*>(ps);
    }
};

// A static section, which mfBuild can turn into a recording.
const char RC_BODY[] = "CombinersStat { !!RC1.0 { rgb { spare0 = tex0 * col0; } } }\n";
// A dynamic section, which gets no recording and is parsed again at each mfSet(1).
const char TS_DYN_BODY[] = "TShaderDyn { !!TS1.0 texture_2d(); }\n";

TEST_F(DrawGLPShaders, NamesAreFoundWithoutCaseAndCreatedUnlessOnlyLookedFor)
{
    // A null or empty name gives no shader and prints nothing, unlike the failed look-up that
    // follows.
    EXPECT_EQ(H->PShaderForName(nullptr, 0), nullptr);
    EXPECT_EQ(H->PShaderForName("", 0), nullptr);
    EXPECT_EQ(mSystem.mText, "");
    // A second argument of 1 looks the name up without creating it. The failed search uses up no
    // index, as Bump still gets 0 when it is created next.
    EXPECT_EQ(H->PShaderForName("Bump", 1), nullptr);
    EXPECT_TRUE(mSystem.HasLine(3, "Couldn't find Pixel Shader 'Bump'\n"));
    CPShader* a = H->PShaderForName("Bump", 0);
    CPShader* b = H->PShaderForName("Gloss", 0);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->mnIndex, 0);
    EXPECT_EQ(b->mnIndex, 1);
    EXPECT_EQ(H->PShaderForName("bUMP", 1), a);

    // Names keep 63 characters, so the 70 letters are cut by seven, with a message. Looking up the
    // full 70 letters must still find the shortened entry, or each use would create another
    // shader.
    std::string longName(70, 'n');
    CPShader* cut = H->PShaderForName(longName.c_str(), 0);
    EXPECT_EQ(std::string(cut->mName), longName.substr(0, 63));
    EXPECT_TRUE(mSystem.Has("is longer than 63 characters"));
    EXPECT_EQ(H->PShaderForName(longName.c_str(), 1), cut);

    // Deleting a shader takes its name out of the table, while the other entry is still found
    // under the same pointer.
    delete a;                               // a thrown-away declaration
    EXPECT_EQ(H->PShaderForName("Bump", 1), nullptr);
    EXPECT_EQ(H->PShaderForName("Gloss", 1), b);
}

TEST_F(DrawGLPShaders, DefinitionKeepsOnlyValidScriptsTheDeviceCanRun)
{
    CPShader_GL* ps = Shader("a", "CombinersStat { no marker }\nTShaderStat { nor here }\n");
    EXPECT_EQ(ps->mpRCScript, nullptr);
    EXPECT_EQ(ps->mpTSScript, nullptr);
    EXPECT_TRUE(mSystem.HasLine(3, "Invalid Register Combiners script in effector 'hw_wall'\n"));
    EXPECT_TRUE(mSystem.HasLine(3, "Invalid Texture Shader script in effector 'hw_wall'\n"));

    // With only the combiner bit set, the combiner script is kept and the texture-shader script is
    // dropped with a message.
    R->mnDeviceFlags = RFT_NV_RC;
    ps = Shader("b", std::string(RC_BODY) + TS_DYN_BODY);
    EXPECT_EQ(ps->mpTSScript, nullptr);
    EXPECT_TRUE(mSystem.HasLine(3, "Render device doesn't support texture shaders (Effector 'hw_wall')\n"));
    ASSERT_NE(ps->mpRCScript, nullptr);
    // rfind with position 0 tests for a prefix: the kept script begins at its marker, without the
    // blank that follows the brace in the text.
    EXPECT_EQ(std::string(ps->mpRCScript).rfind("!!RC1.0", 0), 0u);
    // The only dynamic section was the dropped one, so no dynamic flag may remain set.
    EXPECT_EQ(ps->mnDynFlags, 0);
}

// Static combiners replay their recording (they no longer need the parser's
// checks), the dynamic texture shader is parsed at every switch-on.
TEST_F(DrawGLPShaders, StaticScriptsReplayAndDynamicOnesAreParsedEachTime)
{
    // The combiners are static and the texture shader is dynamic, and the flag value 1 stands for
    // the latter.
    CPShader_GL* ps = Shader("bump", std::string(RC_BODY) + TS_DYN_BODY);
    EXPECT_EQ(ps->mnDynFlags, 1);
    gGLRecorder.mCalls.clear();
    EXPECT_EQ(ps->mfSet(1), 0);                 // not built
    EXPECT_TRUE(gGLRecorder.mCalls.empty());
    // Building records just the static half. The dynamic one has no recording, and no GL call is
    // made yet.
    EXPECT_EQ(ps->mfBuild(), 1);
    EXPECT_NE(ps->mpRCRecord, nullptr);
    EXPECT_EQ(ps->mpTSRecord, nullptr);
    EXPECT_TRUE(gGLRecorder.mCalls.empty());

    // The combiners are set up before their extension is enabled, whereas the texture-shader
    // extension is enabled before its units are set.
    const std::vector<SGLCall> on = {
        In(0, GL_RGB, GL_VARIABLE_A_NV, GL_TEXTURE0_ARB, U, GL_RGB),
        In(0, GL_RGB, GL_VARIABLE_B_NV, GL_PRIMARY_COLOR_NV, U, GL_RGB),
        Out(0, GL_RGB, GL_SPARE0_NV, GL_DISCARD_NV, GL_DISCARD_NV), EMPTY_ALPHA0, Stages(1),
        Call("glEnable", { GL_REGISTER_COMBINERS_NV }), Call("glEnable", { GL_TEXTURE_SHADER_NV }), Unit(0),
        ::Shader(GL_SHADER_OPERATION_NV, GL_TEXTURE_2D),
    };
    R->mnDeviceFlags = RFT_NV_TS;               // the recording plays without the parser's check
    // The second round shows that playing does not use the recording up, and that the dynamic
    // script can be parsed again from its kept text.
    for (int i = 0; i < 2; i++)
    {
        gGLRecorder.mCalls.clear();
        EXPECT_EQ(ps->mfSet(1), 1);
        EXPECT_EQ(gGLRecorder.mCalls, on);
    }
    // With the combiner bit off, the parser would have refused the script with this message. Its
    // absence shows that the combiners came from the recording.
    EXPECT_EQ(mSystem.Count("Unable to initialize"), 0);
}

TEST_F(DrawGLPShaders, SwitchingOffTouchesOnlyWhatTheDeviceHas)
{
    CPShader_GL* ps = Shader("ts", "TShaderStat { !!TS1.0 nop(); }\n");
    ps->mfBuild();
    gGLRecorder.mCalls.clear();
    ps->mfSet(1);
    // A texture shader alone leaves the combiner enable as it was.
    EXPECT_EQ(gGLRecorder.mCalls, (std::vector<SGLCall>{ Call("glEnable", { GL_TEXTURE_SHADER_NV }), Unit(0),
                                                         ::Shader(GL_SHADER_OPERATION_NV, GL_NONE) }));
    // Switching off goes by the device's flags and not by the shader's scripts: this shader has no
    // combiners, yet they are disabled where the device has them. With no flags there are no
    // calls, and mfSet still returns 1.
    struct { int flags; std::vector<SGLCall> calls; } cases[] = {
        { RFT_NV_RC | RFT_NV_TS, { Call("glDisable", { GL_REGISTER_COMBINERS_NV }),
                                   Call("glDisable", { GL_TEXTURE_SHADER_NV }) } },
        { RFT_NV_RC, { Call("glDisable", { GL_REGISTER_COMBINERS_NV }) } },
        { 0, {} },
    };
    for (const auto& c : cases)
    {
        R->mnDeviceFlags = c.flags;
        gGLRecorder.mCalls.clear();
        EXPECT_EQ(ps->mfSet(0), 1);
        EXPECT_EQ(gGLRecorder.mCalls, c.calls) << "flags 0x" << std::hex << c.flags;
    }
}

// A static script with an error keeps no recording: each switch-on parses
// it again and prints its message again.
TEST_F(DrawGLPShaders, BrokenStaticScriptIsParsedAndReportedAtEverySwitchOn)
{
    CPShader_GL* ps = Shader("broken", "CombinersStat { !!RC1.0 { rgb { spare0 = tex7 * col0; } } }\n");
    // The build is the first parse and prints the message once. The two switch-ons below each
    // print it again, which makes three.
    ps->mfBuild();
    EXPECT_EQ(ps->mpRCRecord, nullptr);
    EXPECT_EQ(mSystem.Count("error on line 1: unknown register 'tex7'\n"), 1);
    ps->mfSet(1);
    ps->mfSet(1);
    EXPECT_EQ(mSystem.Count("error on line 1: unknown register 'tex7'\n"), 3);
}

} // namespace

// ---------------------------------------------------------------- bump set-ups

namespace {

SGLCall Cap(const char* call, GLenum cap)
{
    return Call(call, { (double)cap });
}

// Changing unit sets the server and the client side together, because texture-coordinate arrays
// follow the client unit.
std::vector<SGLCall> Units(int u)
{
    return { Call("glActiveTextureARB", { (double)(GL_TEXTURE0_ARB + u) }),
             Call("glClientActiveTextureARB", { (double)(GL_TEXTURE0_ARB + u) }) };
}

// Strings call lists together in order, so that the modes below can share their common parts.
std::vector<SGLCall> Join(std::initializer_list<std::vector<SGLCall>> parts)
{
    std::vector<SGLCall> all;
    for (const auto& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// UI applied to GL_ZERO gives the constant 1, which is how the set-ups below pass a single value
// through a product. EX maps 0..1 to -1..1, so 0.5 becomes 0.
const GLenum UI = GL_UNSIGNED_INVERT_NV, EX = GL_EXPAND_NORMAL_NV;

// Each mode's calls from a cache that has unit 0 current, for a pass with
// no layers (so nothing is bound from it).
TEST_F(DrawGLCombiners, BumpModesSetUpTheirUnitsAndCombiners)
{
    R->mnDeviceFlags = RFT_BUMP_DOT3 | RFT_NV_RC;
    // Binds the cube map on unit 1 and goes back to unit 0, so the combiner calls that follow
    // start with unit 0 current.
    const std::vector<SGLCall> cubeAndNormals =
        Join({ Units(1), { Cap("glEnable", GL_TEXTURE_CUBE_MAP_ARB),
                           Call("glBindTexture", { GL_TEXTURE_CUBE_MAP_ARB, 128 }) },
               Units(0), { Cap("glEnable", GL_TEXTURE_2D) } });
    // The start shared by modes 1 and 2. The rgb half takes the dot product of the two expanded
    // textures. The alpha half adds the expanded blue of unit 1 to itself and scales by four,
    // eight times in all: a blue of 0.53125 expands to 0.0625, doubles to 0.125 and ends as 0.5.
    // Larger values soon reach the limit of 1, which makes a steep ramp just above a blue of 0.5.
    const std::vector<SGLCall> mode12 = {
        Stages(1), Call("glCombinerParameterfvNV", { GL_CONSTANT_COLOR0_NV, 0.5, 0.5, 0.5, 1 }),
        In(0, GL_RGB, GL_VARIABLE_A_NV, GL_TEXTURE0_ARB, EX, GL_RGB),
        In(0, GL_RGB, GL_VARIABLE_B_NV, GL_TEXTURE1_ARB, EX, GL_RGB),
        Out(0, GL_RGB, GL_SPARE0_NV, GL_DISCARD_NV, GL_DISCARD_NV, GL_NONE, GL_NONE, 1),
        In(0, GL_ALPHA, GL_VARIABLE_A_NV, GL_ZERO, UI, GL_ALPHA),
        In(0, GL_ALPHA, GL_VARIABLE_B_NV, GL_TEXTURE1_ARB, EX, GL_BLUE),
        In(0, GL_ALPHA, GL_VARIABLE_C_NV, GL_ZERO, UI, GL_ALPHA),
        In(0, GL_ALPHA, GL_VARIABLE_D_NV, GL_TEXTURE1_ARB, EX, GL_BLUE),
        Out(0, GL_ALPHA, GL_DISCARD_NV, GL_DISCARD_NV, GL_SPARE0_NV, GL_SCALE_BY_FOUR_NV),
        Final(GL_VARIABLE_A_NV, GL_SPARE0_NV, U, GL_ALPHA),
    };
    // The end shared by modes 1 and 2, after each has chosen its own input B: constant 0 is added
    // through D, and only then are the combiners enabled.
    const std::vector<SGLCall> tail12 = { Final(GL_VARIABLE_D_NV, GL_CONSTANT_COLOR0_NV, U, GL_RGB),
                                          Final(GL_VARIABLE_G_NV, GL_SPARE0_NV, U, GL_ALPHA),
                                          Cap("glEnable", GL_REGISTER_COMBINERS_NV) };
    // Modes 3 and 4 raise the dot product to a power. Stage 1 muxes between zero and the product
    // of spare0 with itself, steered by the alpha that stage 0 took from unit 1's blue. The final
    // combiner squares that as E times F and multiplies the square by itself. Where the mux passes
    // the product, a dot of 0.5 gives 0.25, then 0.0625, then about 0.0039, the eighth power.
    const std::vector<SGLCall> mode34 = {
        Stages(2),
        In(0, GL_RGB, GL_VARIABLE_A_NV, GL_TEXTURE0_ARB, EX, GL_RGB),
        In(0, GL_RGB, GL_VARIABLE_B_NV, GL_TEXTURE1_ARB, EX, GL_RGB),
        Out(0, GL_RGB, GL_SPARE0_NV, GL_DISCARD_NV, GL_DISCARD_NV, GL_NONE, GL_NONE, 1),
        In(0, GL_ALPHA, GL_VARIABLE_A_NV, GL_ZERO, UI, GL_ALPHA),
        In(0, GL_ALPHA, GL_VARIABLE_B_NV, GL_TEXTURE1_ARB, U, GL_BLUE),
        Out(0, GL_ALPHA, GL_SPARE0_NV, GL_DISCARD_NV, GL_DISCARD_NV),
        In(1, GL_RGB, GL_VARIABLE_A_NV, GL_ZERO, U, GL_RGB), In(1, GL_RGB, GL_VARIABLE_B_NV, GL_ZERO, U, GL_RGB),
        In(1, GL_RGB, GL_VARIABLE_C_NV, GL_SPARE0_NV, U, GL_RGB),
        In(1, GL_RGB, GL_VARIABLE_D_NV, GL_SPARE0_NV, GL_SIGNED_IDENTITY_NV, GL_RGB),
        Out(1, GL_RGB, GL_DISCARD_NV, GL_DISCARD_NV, GL_SPARE0_NV, GL_NONE, GL_NONE, 0, 0, 1),
        In(1, GL_ALPHA, GL_VARIABLE_A_NV, GL_ZERO, UI, GL_ALPHA),
        In(1, GL_ALPHA, GL_VARIABLE_B_NV, GL_TEXTURE1_ARB, EX, GL_BLUE),
        Out(1, GL_ALPHA, GL_SPARE0_NV, GL_DISCARD_NV, GL_DISCARD_NV),
        Final(GL_VARIABLE_A_NV, GL_E_TIMES_F_NV, U, GL_RGB), Final(GL_VARIABLE_B_NV, GL_E_TIMES_F_NV, U, GL_RGB),
        Final(GL_VARIABLE_C_NV, GL_ZERO, U, GL_RGB), Final(GL_VARIABLE_D_NV, GL_ZERO, U, GL_RGB),
        Final(GL_VARIABLE_E_NV, GL_SPARE0_NV, U, GL_RGB), Final(GL_VARIABLE_F_NV, GL_SPARE0_NV, U, GL_RGB),
        Final(GL_VARIABLE_G_NV, GL_SPARE0_NV, U, GL_ALPHA), Cap("glEnable", GL_REGISTER_COMBINERS_NV),
    };
    // Mode 2 differs from mode 1 by scaling the dot product by 0.3 through E times F. Mode 5
    // leaves the texture units alone: it halves the dot of the texture and the primary colour,
    // multiplies that by the expanded texture and adds the inverted secondary colour. Mode 6 just
    // enables whatever combiners are already set. Mode 0 has to stay first, as the reset check
    // below compares with cases[0].
    struct
    {
        int                  mnMode;
        std::vector<SGLCall> mCalls;
    } cases[] = {
        { 0, Join({ { Cap("glDisable", GL_REGISTER_COMBINERS_NV) }, Units(1),
                    { Cap("glDisable", GL_TEXTURE_2D), Cap("glDisable", GL_TEXTURE_CUBE_MAP_ARB),
                      Cap("glDisableClientState", GL_TEXTURE_COORD_ARRAY) },
                    Units(0), { Cap("glEnable", GL_TEXTURE_2D) } }) },
        { 1, Join({ cubeAndNormals, mode12, { Final(GL_VARIABLE_B_NV, GL_SPARE0_NV, U, GL_RGB) }, tail12 }) },
        { 2, Join({ cubeAndNormals, mode12,
                    { Call("glCombinerParameterfvNV", { GL_CONSTANT_COLOR1_NV, 0.3f, 0.3f, 0.3f, 0.3f }),
                      Final(GL_VARIABLE_B_NV, GL_E_TIMES_F_NV, U, GL_RGB),
                      Final(GL_VARIABLE_E_NV, GL_SPARE0_NV, U, GL_RGB),
                      Final(GL_VARIABLE_F_NV, GL_CONSTANT_COLOR1_NV, U, GL_RGB) },
                    tail12 }) },
        { 3, Join({ cubeAndNormals, mode34 }) },
        { 4, Join({ cubeAndNormals, mode34 }) },
        { 5, { Stages(2), In(0, GL_RGB, GL_VARIABLE_A_NV, GL_TEXTURE0_ARB, EX, GL_RGB),
               In(0, GL_RGB, GL_VARIABLE_B_NV, GL_PRIMARY_COLOR_NV, EX, GL_RGB),
               Out(0, GL_RGB, GL_SPARE0_NV, GL_DISCARD_NV, GL_DISCARD_NV, GL_SCALE_BY_ONE_HALF_NV, GL_NONE, 1),
               In(1, GL_RGB, GL_VARIABLE_A_NV, GL_TEXTURE0_ARB, EX, GL_RGB),
               In(1, GL_RGB, GL_VARIABLE_B_NV, GL_SPARE0_NV, GL_SIGNED_IDENTITY_NV, GL_RGB),
               In(1, GL_RGB, GL_VARIABLE_C_NV, GL_SECONDARY_COLOR_NV, UI, GL_RGB),
               In(1, GL_RGB, GL_VARIABLE_D_NV, GL_ZERO, UI, GL_RGB),
               Out(1, GL_RGB, GL_DISCARD_NV, GL_DISCARD_NV, GL_SPARE1_NV),
               Final(GL_VARIABLE_A_NV, GL_SPARE1_NV, U, GL_RGB), Final(GL_VARIABLE_B_NV, GL_ZERO, UI, GL_RGB),
               Final(GL_VARIABLE_C_NV, GL_ZERO, U, GL_RGB), Final(GL_VARIABLE_D_NV, GL_ZERO, U, GL_RGB),
               Final(GL_VARIABLE_G_NV, GL_SPARE0_NV, U, GL_ALPHA), Cap("glEnable", GL_REGISTER_COMBINERS_NV) } },
        { 6, { Cap("glEnable", GL_REGISTER_COMBINERS_NV) } },
    };
    SEfPass pass{};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.mnMode);
        // The previous mode may leave another unit in the cache. Units are switched through that
        // cache, so each case has to start from the same value for the expected unit calls to
        // hold.
        R->mGLC.mnCurTMU = 0;
        gGLRecorder.mCalls.clear();
        H->SetupBumpCombiners(c.mnMode, &pass);
        EXPECT_EQ(gGLRecorder.mCalls, c.mCalls);
    }
    // The reset is mode 0 with its own layer.
    R->mGLC.mnCurTMU = 0;
    gGLRecorder.mCalls.clear();
    // Without a layer the reset must give the same calls as mode 0 did with an empty pass.
    H->ResetBumpCombiners(nullptr);
    EXPECT_EQ(gGLRecorder.mCalls, cases[0].mCalls);
}

TEST_F(DrawGLCombiners, BumpModesOneToFourNeedDot3Bump)
{
    // Combiners are present but the dot-product bump bit is not, so the assertion on that bit is
    // the one to fail.
    R->mnDeviceFlags = RFT_NV_RC;
    SEfPass pass{};
    for (int mode : { 1, 2, 3, 4 })
    {
        // The fatal error arrives as a thrown text, which is copied here to outlive the handler.
        // If nothing is thrown the string stays empty and the comparison fails.
        std::string fatal;
        try
        {
            H->SetupBumpCombiners(mode, &pass);
        }
        catch (const char* text)
        {
            fatal = text;
        }
        // The message is compared whole, including its line. Modes 1 and 2 stop at one assertion
        // and modes 3 and 4 at another, hence the two numbers.
        char expected[200];
        snprintf(expected, sizeof expected,
                 "Assert: Norva fatal error <mfGetFeatures() & RFT_BUMP_DOT3>. Module: "
                 "<RENDERDLL\\DrawGL_dll\\GLRegCombine>. Line: %d",
                 mode >= 3 ? 108 : 210);
        EXPECT_EQ(fatal, expected) << "mode " << mode;
    }
    // Cleared so that the calls found afterwards can only come from mode 5, which must run to its
    // end without the bump bit.
    gGLRecorder.mCalls.clear();
    H->SetupBumpCombiners(5, &pass);            // no assertion
    EXPECT_FALSE(gGLRecorder.mCalls.empty());
}

} // namespace

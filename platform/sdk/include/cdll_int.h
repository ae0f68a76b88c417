/*
 * Gives the system typed calls into the engine's client object by table offset alone: a call
 * through an IVEngineClient pointer lands at the slot its declaration order gives. Seven functions
 * are pure, so an implementation such as a test engine must supply those seven; every other slot
 * answers with an empty body.
 */
#pragma once
// The engine's client-side interface ("VEngineClient014"), called by position: each function the
// system uses stands at its slot; the Unused_NNN placeholders keep the slots in between (NNN is
// the slot). Placeholders have empty bodies so an engine implements only what is used.

#define VENGINE_CLIENT_INTERFACE_VERSION "VEngineClient014"

// One entry of the engine's video-mode list.
struct vmode_t {
    // Four plain ints in this order; the size check below pins the 16-byte stride of a vmode_t
    // array.
    int width;
    int height;
    int bpp;
    int refreshRate;
};
static_assert(sizeof(vmode_t) == 16);

// No destructor is declared, so slot 0 is Unused_000; a virtual destructor would take a slot (two
// under some ABIs) and shift every function after it.
class IVEngineClient {
public:
    // 0..4
    virtual void Unused_000() {}
    virtual void Unused_001() {}
    virtual void Unused_002() {}
    virtual void Unused_003() {}
    virtual void Unused_004() {}
    // Slot 5 because the five placeholders 0..4 come first; both sizes come back through the
    // references, not a return value.
    virtual void GetScreenSize(int& width, int& height) = 0;  // 5
    // 6..11
    virtual void Unused_006() {}
    virtual void Unused_007() {}
    virtual void Unused_008() {}
    virtual void Unused_009() {}
    virtual void Unused_010() {}
    virtual void Unused_011() {}
    // Twelve entries precede it: five placeholders, GetScreenSize, then six more placeholders.
    virtual int GetLocalPlayer() = 0;  // 12
    // 13..75
    virtual void Unused_013() {}
    virtual void Unused_014() {}
    virtual void Unused_015() {}
    virtual void Unused_016() {}
    virtual void Unused_017() {}
    virtual void Unused_018() {}
    virtual void Unused_019() {}
    virtual void Unused_020() {}
    virtual void Unused_021() {}
    virtual void Unused_022() {}
    virtual void Unused_023() {}
    virtual void Unused_024() {}
    virtual void Unused_025() {}
    virtual void Unused_026() {}
    virtual void Unused_027() {}
    virtual void Unused_028() {}
    virtual void Unused_029() {}
    virtual void Unused_030() {}
    virtual void Unused_031() {}
    virtual void Unused_032() {}
    virtual void Unused_033() {}
    virtual void Unused_034() {}
    virtual void Unused_035() {}
    virtual void Unused_036() {}
    virtual void Unused_037() {}
    virtual void Unused_038() {}
    virtual void Unused_039() {}
    virtual void Unused_040() {}
    virtual void Unused_041() {}
    virtual void Unused_042() {}
    virtual void Unused_043() {}
    virtual void Unused_044() {}
    virtual void Unused_045() {}
    virtual void Unused_046() {}
    virtual void Unused_047() {}
    virtual void Unused_048() {}
    virtual void Unused_049() {}
    virtual void Unused_050() {}
    virtual void Unused_051() {}
    virtual void Unused_052() {}
    virtual void Unused_053() {}
    virtual void Unused_054() {}
    virtual void Unused_055() {}
    virtual void Unused_056() {}
    virtual void Unused_057() {}
    virtual void Unused_058() {}
    virtual void Unused_059() {}
    virtual void Unused_060() {}
    virtual void Unused_061() {}
    virtual void Unused_062() {}
    virtual void Unused_063() {}
    virtual void Unused_064() {}
    virtual void Unused_065() {}
    virtual void Unused_066() {}
    virtual void Unused_067() {}
    virtual void Unused_068() {}
    virtual void Unused_069() {}
    virtual void Unused_070() {}
    virtual void Unused_071() {}
    virtual void Unused_072() {}
    virtual void Unused_073() {}
    virtual void Unused_074() {}
    virtual void Unused_075() {}
    // Counting what precedes it gives 5 + 1 + 6 + 1 + 63 = 76; adding or removing any one
    // declaration above would send this call to a neighbouring slot.
    virtual bool IsPlayingDemo() = 0;  // 76
    // 77..79
    virtual void Unused_077() {}
    virtual void Unused_078() {}
    virtual void Unused_079() {}
    // Three placeholders (77..79) sit between it and IsPlayingDemo, keeping it at 80.
    virtual int GetDemoPlaybackTick() = 0;  // 80
    // 81..88
    virtual void Unused_081() {}
    virtual void Unused_082() {}
    virtual void Unused_083() {}
    virtual void Unused_084() {}
    virtual void Unused_085() {}
    virtual void Unused_086() {}
    virtual void Unused_087() {}
    virtual void Unused_088() {}
    // Both results come back through references: a count, and a pointer to the first of that many
    // vmode_t entries.
    virtual void GetVideoModes(int& count, vmode_t*& modes) = 0;  // 89
    // 90..105
    virtual void Unused_090() {}
    virtual void Unused_091() {}
    virtual void Unused_092() {}
    virtual void Unused_093() {}
    virtual void Unused_094() {}
    virtual void Unused_095() {}
    virtual void Unused_096() {}
    virtual void Unused_097() {}
    virtual void Unused_098() {}
    virtual void Unused_099() {}
    virtual void Unused_100() {}
    virtual void Unused_101() {}
    virtual void Unused_102() {}
    virtual void Unused_103() {}
    virtual void Unused_104() {}
    virtual void Unused_105() {}
    // Takes one null-terminated command line and returns nothing, so the caller learns nothing of
    // whether it ran.
    virtual void ClientCmd_Unrestricted(const char* commandLine) = 0;  // 106
    // 107..127
    virtual void Unused_107() {}
    virtual void Unused_108() {}
    virtual void Unused_109() {}
    virtual void Unused_110() {}
    virtual void Unused_111() {}
    virtual void Unused_112() {}
    virtual void Unused_113() {}
    virtual void Unused_114() {}
    virtual void Unused_115() {}
    virtual void Unused_116() {}
    virtual void Unused_117() {}
    virtual void Unused_118() {}
    virtual void Unused_119() {}
    virtual void Unused_120() {}
    virtual void Unused_121() {}
    virtual void Unused_122() {}
    virtual void Unused_123() {}
    virtual void Unused_124() {}
    virtual void Unused_125() {}
    virtual void Unused_126() {}
    virtual void Unused_127() {}
    // The last declared slot, so the engine's table must hold at least 129 entries for this
    // declaration to match it.
    virtual bool IsDemoSkipping() = 0;  // 128
};

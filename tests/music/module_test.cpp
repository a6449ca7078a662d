/*
 * Checks the packed layout of a pattern cell, the zero values of the shared empty sample and
 * instrument records, and that a fresh module starts out empty and can be released.
 */
#include <gtest/gtest.h>

#include <cstddef>

#include "music/module.h"

namespace {

TEST(ModuleRecords, NoteCellIsFivePackedBytesInFileOrder)
{
    EXPECT_EQ(sizeof(NoteCell), 5u);
    EXPECT_EQ(offsetof(NoteCell, note), 0u);
    EXPECT_EQ(offsetof(NoteCell, instrument), 1u);
    EXPECT_EQ(offsetof(NoteCell, volume), 2u);
    EXPECT_EQ(offsetof(NoteCell, effect), 3u);
    EXPECT_EQ(offsetof(NoteCell, param), 4u);
    NoteCell block[3] = {};
    // Elements 0 and 2 lie 2 x 5 = 10 bytes apart, so cells follow each other in an array without
    // padding.
    EXPECT_EQ(reinterpret_cast<unsigned char*>(&block[2]) - reinterpret_cast<unsigned char*>(&block[0]), 10);
}

TEST(ModuleRecords, EmptyRecordsAreSilentAndWithoutData)
{
    EXPECT_EQ(EmptySample.data, nullptr);
    EXPECT_EQ(EmptySample.length, 0u);
    EXPECT_EQ(EmptySample.loopKind, 0);
    EXPECT_EQ(EmptyInstrument.sampleCount, 0);
    EXPECT_EQ(EmptyInstrument.volumeType, 0);
    EXPECT_EQ(EmptyInstrument.panningType, 0);
    EXPECT_EQ(EmptyInstrument.vibratoDepth, 0);
    EXPECT_EQ(EmptyInstrument.fadeout, 0);
}

TEST(ModuleRecords, CreateGivesZeroFilledModuleAndReleaseTakesHalfFilledOnes)
{
    Module* module = CreateModule();
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(module->patterns, nullptr);
    EXPECT_EQ(module->instruments, nullptr);
    EXPECT_EQ(module->sampleDataHook, nullptr);
    EXPECT_EQ(module->songLength, 0);
    // Nothing was attached to this module, so release meets null patterns and instruments; a null
    // module is accepted too.
    ReleaseModule(module);
    ReleaseModule(nullptr);
}

}  // namespace

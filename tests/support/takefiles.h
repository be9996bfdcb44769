#pragma once

#include <QString>
#include <vector>

// For the tests of the learner's takes.
// True once process `pid` has closed the take at `path` and its header covers the whole file:
// what a test waits for after the take was stopped, before it reads it.
bool takeClosed(const QString &path, qint64 pid);

// A take as sox, which every player trusts, reads it: its samples; `ok` false when sox cannot
// open it. `fileRate`: the rate its header says.
std::vector<qint16> readWithSox(const QString &path, bool &ok, int *fileRate = nullptr);

// The test microphone of scripts/with-test-env, the source $NEMLOR_TEST_MIC_SOURCE over the
// monitor of the null sink $NEMLOR_TEST_MIC: unplugged (its module unloaded: the server falls back
// to a sink's monitor), and plugged in again as the default source.
namespace TestMicrophone
{
bool unplug();
bool plugIn();
} // namespace TestMicrophone

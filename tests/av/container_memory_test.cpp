/*
 * container_memory_test.cpp - the multiplexer's C entry points when memory
 * runs out: a refusal, never a C++ exception into a C host.
 *
 * This program replaces the global operator new: while gRefuse is set,
 * every allocation fails, the throwing form with std::bad_alloc and the
 * nothrow form with null. A container's records taken with a throwing new
 * would carry bad_alloc out of MxSetStreamFile or MxSetStreamVideo, which
 * GoogleTest reports as an exception in the test body.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>

#include "extern/mux.h"
#include "quindel_mux.h"

namespace {
std::atomic<bool> gRefuse{false};

void *Take(std::size_t n) {
  return gRefuse.load() ? nullptr : std::malloc(n ? n : 1);
}
} // namespace

// The replacements take and give back with malloc and free, which the
// compiler sees as a mismatch when it inlines them into a new expression.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void *operator new(std::size_t n) {
  if (void *p = Take(n))
    return p;
  throw std::bad_alloc();
}
void *operator new[](std::size_t n) {
  return operator new(n);
}
void *operator new(std::size_t n, const std::nothrow_t &) noexcept {
  return Take(n);
}
void *operator new[](std::size_t n, const std::nothrow_t &) noexcept {
  return Take(n);
}
void operator delete(void *p) noexcept {
  std::free(p);
}
void operator delete[](void *p) noexcept {
  operator delete(p);
}
void operator delete(void *p, std::size_t) noexcept {
  operator delete(p);
}
void operator delete[](void *p, std::size_t) noexcept {
  operator delete(p);
}
#pragma GCC diagnostic pop

namespace {

/* A new empty folder for a test's files. */
std::string ScratchDir() {
  char path[] = "/tmp/quindel-container-memory-XXXXXX";
  return mkdtemp(path) ? path : "/tmp";
}

/* A container opened and closed once with memory to spare: the first
 * container loads the container module, whose outside libraries run
 * their own initialisers (which need memory, and are no entry point of
 * ours) as they load. */
void LoadTheContainerModule() {
  static const bool loaded = [] {
    const std::string dir = ScratchDir();
    const bool opened = MxSetStreamFile(45, (dir + "/load.ts").c_str()) == MX_OK;
    MxCloseStream(45);
    std::filesystem::remove_all(dir);
    return opened;
  }();
  ASSERT_TRUE(loaded);
}

/* Runs call with every allocation refused. */
template <class Call> MxMessage Refusing(Call call) {
  LoadTheContainerModule();
  gRefuse.store(true);
  const MxMessage m = call();
  gRefuse.store(false);
  return m;
}

TEST(ContainerMemory, NoMemoryForAContainerIsARefusalAndTheNextOpenWorks) {
  const unsigned char stream = 43;
  const std::string dir = ScratchDir();
  for (const char *name : {"/a.ts", "/a.mpg", "/a.mkv"}) {
    SCOPED_TRACE(name);
    const std::string path = dir + name;
    EXPECT_EQ(Refusing([&] { return MxSetStreamFile(stream, path.c_str()); }), MX_ERR_OPEN);
    EXPECT_EQ(MxSetStreamFile(stream, path.c_str()), MX_OK);
    EXPECT_EQ(MxCloseStream(stream), MX_OK);
  }
  std::filesystem::remove_all(dir);
}

TEST(ContainerMemory, NoMemoryForTheVideoEncoderIsARefusalAndTheNextTryWorks) {
  const unsigned char stream = 44;
  const MxVideoFormat format{64, 48, 25};
  const std::string dir = ScratchDir();
  ASSERT_EQ(MxSetStreamFile(stream, (dir + "/v.mkv").c_str()), MX_OK);
  EXPECT_EQ(Refusing([&] { return MxSetStreamVideo(stream, &format); }), MX_ERR_VIDEO);
  EXPECT_EQ(MxSetStreamVideo(stream, &format), MX_OK);
  EXPECT_EQ(MxCloseStream(stream), MX_OK);
  std::filesystem::remove_all(dir);
}

} // namespace

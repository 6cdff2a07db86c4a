/*
 * Tests the download of an update image against a local HTTP server with scripted replies. The
 * fixture builds a manifest whose digest and size fit the given bytes, and each test then spoils
 * the manifest, the reply or the updates folder. Its download helper collects the progress reports
 * of one call, so tests can tell a fresh download from a reused image by the reports as well as by
 * the server's request count. The remaining tests check the choice of the total size and the
 * hashing of a file on disk.
 */
#include "core/updater/dmg_download.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>

#include "core/persistence/store_file.h"
#include "core/vault/sha256.h"
#include "platform/base/text.h"
#include "tests/support/http_test_server.h"
#include "tests/support/temp_dir.h"

namespace orbitnest::updater {
namespace {

namespace fs = std::filesystem;
using testing::HttpTestServer;
using testing::ScriptedResponse;

std::string digest_of(std::string_view data) {
  vault::Sha256Hasher hasher;
  hasher.update(data);
  return hasher.finalize_hex();
}

// Repeatable bytes that differ from chunk to chunk. The first term alone repeats every 256 bytes;
// the second shifts the pattern, so byte 0 is 0 while byte 65,536 is 67. Chunks that were swapped
// or written twice would therefore change the digest.
std::string image_bytes(std::size_t size) {
  std::string data(size, '\0');
  for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<char>((i * 131 + i / 977) & 0xFF);
  return data;
}

class DmgDownloadTest : public ::testing::Test {
 protected:
  ReleaseManifest manifest_for(const std::string& path, const std::string& data) {
    ReleaseManifest manifest;
    // The spaces, the leading v and the plus sign are there to be cleaned up: the file name
    // becomes orbitnest-1.2.0-beta_7.dmg.
    manifest.version = " v1.2.0-beta+7 ";
    manifest.dmg_url = server_.url(path);
    manifest.sha256 = digest_of(data);
    manifest.size_bytes = data.size();
    return manifest;
  }

  Result<fs::path> download(const ReleaseManifest& manifest) {
    // Each call starts with an empty list, so progress_ describes the latest download only.
    progress_.clear();
    // The flag true lets the plain http address of the local server through.
    return download_and_verify_dmg(manifest, folder_ / "updates", true,
                                   [this](std::uint8_t percent) { progress_.push_back(percent); });
  }

  HttpTestServer server_;
  testing::TempDir folder_;
  std::vector<std::uint8_t> progress_;
};

TEST_F(DmgDownloadTest, StreamsVerifiesAndReportsProgress) {
  const std::string data = image_bytes(1'000'000);
  server_.on("/orbitnest.dmg", ScriptedResponse::text(data));
  auto manifest = manifest_for("/orbitnest.dmg", data);
  // Surrounding spaces and upper-case digits in the manifest must not make a correct digest fail.
  manifest.sha256 = " " + text::to_ascii_upper(manifest.sha256) + " ";
  auto path = download(manifest);
  ASSERT_TRUE(path.has_value()) << path.error();
  EXPECT_EQ(*path, folder_ / "updates" / "orbitnest-1.2.0-beta_7.dmg");
  EXPECT_EQ(testing::read_file(*path), data);
  EXPECT_FALSE(fs::exists(folder_ / "updates" / "orbitnest-1.2.0-beta_7.dmg.part"));

  // 0 first, 100 last; 64 KiB chunks of a 1 MB body move in steps of at least 2, below 100.
  ASSERT_GE(progress_.size(), 3u);
  EXPECT_EQ(progress_.front(), 0);
  EXPECT_EQ(progress_.back(), 100);
  // The first and last reports are left out: 0 has no predecessor, and the closing 100 may follow
  // by a smaller step.
  for (std::size_t i = 1; i + 1 < progress_.size(); ++i) {
    EXPECT_GE(progress_[i], progress_[i - 1] + 2);
    EXPECT_LE(progress_[i], 99);
  }
  // 1,000,000 bytes hold 15 full chunks of 65,536, each worth about 6.5 percent, which gives 15
  // reports up to 98. The remaining 16,960 bytes would only reach the cap of 99, a step of 1, and
  // are not reported. With 0 and 100 that makes 17.
  EXPECT_EQ(progress_.size(), 2u + (1'000'000 / (64 * 1024)));  // one report per full chunk here
  EXPECT_EQ(server_.requests().at(0).header("user-agent"), "orbitnest/0.1.0");
}

TEST_F(DmgDownloadTest, ReusesAVerifiedImageAndReplacesAWrongOne) {
  const std::string data = image_bytes(200'000);
  server_.on("/orbitnest.dmg", ScriptedResponse::text(data));
  const auto manifest = manifest_for("/orbitnest.dmg", data);
  ASSERT_TRUE(download(manifest).has_value());
  ASSERT_EQ(server_.request_count(), 1u);

  auto again = download(manifest);
  ASSERT_TRUE(again.has_value()) << again.error();
  EXPECT_EQ(server_.request_count(), 1u) << "nothing is downloaded again";
  // Reuse skips the opening 0, since the image is already complete when it is found.
  EXPECT_EQ(progress_, std::vector<std::uint8_t>{100});

  // The name still fits but the digest no longer does, so the next call must fetch the image again
  // and replace this file.
  testing::write_file(*again, "tampered");
  auto replaced = download(manifest);
  ASSERT_TRUE(replaced.has_value()) << replaced.error();
  EXPECT_EQ(server_.request_count(), 2u);
  EXPECT_EQ(testing::read_file(*replaced), data);
}

// The updates folder may be the shared temporary folder: what another user could have put
// there, or could still change, is never reused or written through.
TEST_F(DmgDownloadTest, ImagesOthersCouldChangeAreNotReusedNorLinksFollowed) {
  const std::string data = image_bytes(100'000);
  server_.on("/orbitnest.dmg", ScriptedResponse::text(data));
  const auto manifest = manifest_for("/orbitnest.dmg", data);
  const fs::path updates = folder_ / "updates";
  const fs::path final_path = updates / "orbitnest-1.2.0-beta_7.dmg";
  const fs::path elsewhere = folder_ / "verified-elsewhere.dmg";
  testing::write_file(elsewhere, data);

  // Each case plants the right bytes, so the digest would match and only the owner, the mode or
  // the link can be the reason for not reusing the file. The change of owner needs the rights to
  // give a file away, so that case asserts that it worked.
  const struct {
    const char* name;
    std::function<void()> plant;
  } cases[] = {
      {"OwnedByAnotherUser", [&] { testing::write_file(final_path, data); ASSERT_EQ(::chown(final_path.c_str(), 65534, 65534), 0); }},
      {"WritableByOthers", [&] { testing::write_file(final_path, data); fs::permissions(final_path, fs::perms::all); }},
      {"LinkToAVerifiedImage", [&] { fs::create_symlink(elsewhere, final_path); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // No download has run before the first case, so the folder may not exist yet.
    fs::create_directories(updates);
    // Clears the previous case's image. On a link this removes the link and not the file it leads
    // to.
    fs::remove(final_path);
    c.plant();
    // The server's count runs on across the cases, so each one compares with its own starting
    // value.
    const std::size_t requests = server_.request_count();
    auto path = download(manifest);
    ASSERT_TRUE(path.has_value()) << path.error();
    EXPECT_EQ(server_.request_count(), requests + 1) << "downloaded anew";
    EXPECT_FALSE(fs::is_symlink(final_path));
    EXPECT_EQ(testing::read_file(final_path), data);
  }
  EXPECT_EQ(testing::read_file(elsewhere), data);

  // A link planted under the staging name is replaced, and its target left alone.
  fs::remove(final_path);
  testing::write_file(folder_ / "victim", "keep me");
  fs::create_symlink(folder_ / "victim", updates / "orbitnest-1.2.0-beta_7.dmg.part");
  // The final image was removed above, so this call cannot reuse it and has to go through the
  // staging name.
  ASSERT_TRUE(download(manifest).has_value());
  EXPECT_EQ(testing::read_file(folder_ / "victim"), "keep me");
  EXPECT_EQ(testing::read_file(final_path), data);
}

TEST_F(DmgDownloadTest, WrongDigestIsRefusedAndNothingStays) {
  const std::string data = image_bytes(100'000);
  server_.on("/orbitnest.dmg", ScriptedResponse::text(data));
  auto manifest = manifest_for("/orbitnest.dmg", data);
  // A well-formed digest of the wrong value: the body is read in full and refused only at the
  // comparison, which is why the message can show the digest it got.
  manifest.sha256 = std::string(64, '0');
  auto result = download(manifest);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message(),
            "SHA-256 verification failed: expected " + std::string(64, '0') + ", got " + digest_of(data));
  // The folder exists but holds neither the staged file nor a final one.
  EXPECT_TRUE(fs::is_empty(folder_ / "updates"));
}

TEST_F(DmgDownloadTest, TotalSizeWhenTheServerGivesNoUsableLength) {
  const std::string data = image_bytes(300'000);
  // No length at all and no size in the manifest: only 0 and 100.
  auto until_close = ScriptedResponse::text(data);
  until_close.framing = ScriptedResponse::Framing::UntilClose;
  server_.on("/unsized.dmg", until_close);
  auto manifest = manifest_for("/unsized.dmg", data);
  // A size of 0 means that the manifest does not know it, so with no length in the reply there is
  // no total to take a percentage of.
  manifest.size_bytes = 0;
  ASSERT_TRUE(download(manifest).has_value());
  EXPECT_EQ(progress_, (std::vector<std::uint8_t>{0, 100}));

  // A chunked reply uses the manifest's size.
  auto chunked = ScriptedResponse::text(data);
  chunked.framing = ScriptedResponse::Framing::Chunked;
  server_.on("/chunked.dmg", chunked);
  manifest = manifest_for("/chunked.dmg", data);
  // The bytes are the same as before, so under the old version the earlier image would be reused
  // and only 100 reported. A new version gives a new file name and forces a download.
  manifest.version = "2.0.0";
  ASSERT_TRUE(download(manifest).has_value());
  EXPECT_GT(progress_.size(), 2u);

  // A manifest size smaller than the body: the percentage stays at 99 until verified.
  manifest = manifest_for("/chunked.dmg", data);
  manifest.version = "3.0.0";
  // The body is three times this size, so the computed share passes 100 percent well before the
  // end and has to be capped.
  manifest.size_bytes = 100'000;
  ASSERT_TRUE(download(manifest).has_value());
  EXPECT_EQ(progress_[progress_.size() - 2], 99);
  EXPECT_EQ(progress_.back(), 100);
}

TEST_F(DmgDownloadTest, Failures) {
  const std::string data = image_bytes(400'000);
  server_.on("/gone.dmg", ScriptedResponse::text("no", 404));
  auto cut = ScriptedResponse::text(data);
  // The reply breaks off after 150,000 of its 400,000 bytes, so the failure comes while the body
  // is being read and not when the request is made.
  cut.drop_after_body_bytes = 150'000;
  server_.on("/cut.dmg", cut);
  server_.on("/dropped.dmg", ScriptedResponse::dropped());

  auto gone = download(manifest_for("/gone.dmg", data));
  ASSERT_FALSE(gone.has_value());
  EXPECT_EQ(gone.error().message(), "DMG download returned HTTP 404");

  auto cut_short = download(manifest_for("/cut.dmg", data));
  ASSERT_FALSE(cut_short.has_value());
  EXPECT_EQ(cut_short.error().message(), "failed reading DMG stream");

  const auto dropped_manifest = manifest_for("/dropped.dmg", data);
  auto dropped = download(dropped_manifest);
  ASSERT_FALSE(dropped.has_value());
  EXPECT_EQ(dropped.error().message(), "failed downloading installer from " + dropped_manifest.dmg_url);
  // is_empty would throw on a missing folder, so this also shows that the folder was created and
  // that the failed downloads left nothing in it.
  EXPECT_TRUE(fs::is_empty(folder_ / "updates"));

  auto plain = manifest_for("/gone.dmg", data);
  // The same address gave a 404 above; with the flag false the scheme is refused instead, so that
  // check comes before the reply's status matters.
  auto refused = download_and_verify_dmg(plain, folder_ / "updates", false, nullptr);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message(), "dmg_url must use https (or loopback http during local verification)");

  // A verified image that cannot take its place (a folder holds the name) leaves nothing of
  // itself behind.
  server_.on("/good.dmg", ScriptedResponse::text(data));
  // The first download succeeds and supplies the exact final path, which is then blocked by a
  // folder with a child.
  auto good = download(manifest_for("/good.dmg", data));
  ASSERT_TRUE(good.has_value()) << good.error();
  fs::remove(*good);
  fs::create_directories(*good / "in the way");
  auto unplaced = download(manifest_for("/good.dmg", data));
  ASSERT_FALSE(unplaced.has_value());
  EXPECT_EQ(unplaced.error().message(), "failed moving verified DMG into " + good->string());
  // The one entry is the blocking folder itself; the verified image has been removed from its
  // staging name too.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_ / "updates"), fs::directory_iterator()), 1);
  fs::remove_all(*good);

  // A regular file stands where a parent folder is needed, so the updates folder cannot be
  // created.
  testing::write_file(folder_ / "file", "x");
  auto no_dir = download_and_verify_dmg(manifest_for("/gone.dmg", data), folder_ / "file" / "updates", true, nullptr);
  ASSERT_FALSE(no_dir.has_value());
  EXPECT_EQ(no_dir.error().message(), "failed creating updates dir " + (folder_ / "file" / "updates").string());
}

// Here 77 is the manifest size and marks a header that was not usable. Outer spaces and tabs and a
// single plus sign are accepted, while 0 counts as no length. The largest 64-bit value,
// 18446744073709551615, still fits; one more overflows and falls back to 77.
TEST(DownloadTotalSizeTest, UsesAUsableContentLengthElseTheManifestSize) {
  struct Case {
    std::optional<std::string_view> header;
    std::uint64_t total;
  } cases[] = {
      {std::nullopt, 77},  {"1234", 1234},     {" \t+1234\t ", 1234}, {"0", 77},
      {"", 77},            {"abc", 77},        {"12 34", 77},         {"++1", 77},
      {"-5", 77},          {"18446744073709551615", 18446744073709551615u},
      {"18446744073709551616", 77},            {"12\x01", 77},        {"\xC3\xA9", 77},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.header.value_or("(none)")));
    EXPECT_EQ(download_total_size(c.header, 77), c.total);
  }
}

TEST_F(DmgDownloadTest, HashFile) {
  // The odd size is no multiple of an even buffer size, so a short last read has to be hashed as
  // well.
  const std::string data = image_bytes(200'001);
  testing::write_file(folder_ / "image", data);
  EXPECT_EQ(hash_file_sha256(folder_ / "image").value(), digest_of(data));
  auto missing = hash_file_sha256(folder_ / "missing");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message(), "failed opening " + (folder_ / "missing").string() + " for SHA-256");
  EXPECT_EQ(updates_cache_dir(), *persistence::data_dir() / "updates");
}

}  // namespace
}  // namespace orbitnest::updater

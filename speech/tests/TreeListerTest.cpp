#include "speech/Shared/Download/DownloadTypes.hpp"
#include "speech/Shared/Download/HFTreeLister.hpp"
#include "support/HubFixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>

using namespace ostrel;
using namespace ostrel::testing;

namespace {

const std::string kRepo = "Brenvale/list-coreml";

class TreeListerTest : public HubFixture {
protected:
    std::vector<RemoteFile> list(const std::string& start, HFTreeLister::Include include = {}) {
        if (!include) include = [](const std::string&, bool) { return true; };
        return HFTreeLister::listTree(kRepo, start, include, HFTreeLister::fetch(HFClient::session()));
    }
};

}  // namespace

TEST_F(TreeListerTest, NestedFoldersAndPagesInListingOrder) {
    hub.addFile(kRepo, "a.json", "1");
    hub.addFile(kRepo, "b/x.bin", "22");
    hub.addFile(kRepo, "b/y/z.bin", "333");
    hub.addFile(kRepo, "c.txt", "4444");
    hub.setPageSize(1);
    const auto files = list("");
    const std::vector<RemoteFile> expected{{"a.json", 1}, {"b/x.bin", 2}, {"b/y/z.bin", 3}, {"c.txt", 4}};
    EXPECT_EQ(files, expected);
    EXPECT_EQ(hub.countRequests("/api/models/" + kRepo + "/tree/main?cursor="), 2);
    EXPECT_EQ(hub.countRequests("/api/models/" + kRepo + "/tree/main/b/y"), 1);
}

TEST_F(TreeListerTest, RefusedFoldersAreNeverRequestedAndSizesAreReadStrictly) {
    hub.addFile(kRepo, "keep/a.bin", "1");
    hub.addFile(kRepo, "skip/b.bin", "2");
    const auto files = list("", [](const std::string& p, bool folder) { return !(folder && p == "skip"); });
    EXPECT_EQ(files, (std::vector<RemoteFile>{{"keep/a.bin", 1}}));
    EXPECT_EQ(hub.countRequests("tree/main/skip"), 0);

    hub.setScript([](const FakeHub::Request& r, FakeHub::Reply& reply) {
        if (r.path.find("tree/main/odd") != std::string::npos)
            reply.body = R"([{"type":"file","path":"odd/a","size":"12"},{"type":"file","path":"odd/b","size":1.5},
                             {"type":"file","path":"odd/c"},{"type":"link","path":"odd/d"},{"type":"file","path":7},
                             {"type":"file","path":"odd/e","size":9}])";
    });
    const std::vector<RemoteFile> odd{{"odd/a", -1}, {"odd/b", -1}, {"odd/c", -1}, {"odd/e", 9}};
    EXPECT_EQ(list("odd"), odd);
}

TEST_F(TreeListerTest, ARepeatingCursorStopsWithThePagesSoFar) {
    hub.addFile(kRepo, "a.bin", "1");
    const std::string first = hub.baseURL() + "/api/models/" + kRepo + "/tree/main";
    hub.setScript([&](const FakeHub::Request&, FakeHub::Reply& reply) { reply.setHeader("Link", "<" + first + ">; rel=\"next\""); });
    EXPECT_EQ(list(""), (std::vector<RemoteFile>{{"a.bin", 1}}));
    EXPECT_TRUE(loggedContains("HFTreeLister", "Pagination cursor for repo root repeats " + first + "; stopping after 1 page(s)."));
}

TEST_F(TreeListerTest, FailuresEndTheWholeListing) {
    hub.addFile(kRepo, "deep/a.bin", "1");
    hub.setScript([](const FakeHub::Request& r, FakeHub::Reply& reply) {
        if (r.path.find("tree/main/deep") != std::string::npos) reply.status = 503;
    });
    try {
        list("");
        FAIL();
    } catch (const DownloadError& e) {
        EXPECT_EQ(e.errorCase(), DownloadErrorCase::rateLimited);
        EXPECT_EQ(std::string(e.what()), "Hugging Face rate limit encountered: Rate limited while listing files in deep (HTTP 503)");
    }
    hub.setScript([](const FakeHub::Request&, FakeHub::Reply& reply) { reply.body = "<!doctype html><p>busy"; });
    try {
        list("160ms");
        FAIL();
    } catch (const DownloadError& e) {
        EXPECT_EQ(e.errorCase(), DownloadErrorCase::htmlErrorResponse);
        EXPECT_EQ(e.path(), "160ms");
    }
    hub.setScript([](const FakeHub::Request&, FakeHub::Reply& reply) { reply.body = "{\"error\":\"x\"}"; });
    EXPECT_THROW(list(""), DownloadError);
    HFClient::setOfflineMode(true);
    try {
        list("");
        FAIL();
    } catch (const DownloadError& e) {
        EXPECT_EQ(e.operation(), "listTree(/api/models/" + kRepo + "/tree/main)");
    }
}

TEST_F(TreeListerTest, FilesThirtyTwoFoldersDeepAreListedAndOneFolderMoreIsRefused) {
    auto nested = [](int folders) {
        std::string path;
        for (int i = 0; i < folders; ++i) path += "d" + std::to_string(i) + "/";
        return path + "f.bin";
    };
    hub.addFile(kRepo, nested(32), "1");
    EXPECT_EQ(list(""), (std::vector<RemoteFile>{{nested(32), 1}}));
    EXPECT_FALSE(loggedContains("HFTreeLister", "nests deeper"));

    hub.addFile(kRepo, nested(33), "22");
    EXPECT_THROW(list(""), DownloadError);
    EXPECT_TRUE(loggedContains("HFTreeLister", "nests deeper than 32 folders; refusing it."));
}

TEST_F(TreeListerTest, RecursionIsBounded) {
    // A hub that answers every folder with a folder below it, forever.
    hub.setScript([](const FakeHub::Request& r, FakeHub::Reply& reply) {
        const std::string marker = "/tree/main";
        std::string folder = r.path.substr(r.path.find(marker) + marker.size());
        if (!folder.empty()) folder.erase(folder.begin());
        const std::string child = folder.empty() ? "d" : folder + "/d";
        reply.status = 200;
        reply.body = "[{\"type\":\"directory\",\"path\":\"" + child + "\"}]";
    });
    EXPECT_THROW(list(""), DownloadError);
    EXPECT_LE(hub.requests().size(), static_cast<std::size_t>(HFTreeLister::maxDepth + 2));

    // Folder entries that point back up or sideways are never entered.
    hub.setScript([](const FakeHub::Request&, FakeHub::Reply& reply) {
        reply.status = 200;
        reply.body = R"([{"type":"directory","path":"a/../a"},{"type":"directory","path":""},
                         {"type":"directory","path":"/etc"},{"type":"file","path":"a/f","size":1}])";
    });
    hub.clearRequests();
    EXPECT_EQ(list("a"), (std::vector<RemoteFile>{{"a/f", 1}}));
    EXPECT_EQ(hub.requests().size(), 1u);
}

TEST_F(TreeListerTest, TenThousandPagesAreListedAndOneMoreIsRefused) {
    // A listing of `pages` pages, each with one file and a link to the next.
    auto paged = [](int pages, int& fetched) -> HFTreeLister::Fetch {
        return [pages, &fetched](const std::string& url) {
            ++fetched;
            const auto mark = url.find("?p=");
            const int index = mark == std::string::npos ? 0 : std::stoi(url.substr(mark + 3));
            HttpResponse response;
            response.statusCode = 200;
            if (index + 1 < pages)
                response.headers.add("Link", "<http://hub.invalid/tree?p=" + std::to_string(index + 1) + ">; rel=\"next\"");
            return std::make_pair("[{\"type\":\"file\",\"path\":\"f\",\"size\":1}]", response);
        };
    };
    const auto all = [](const std::string&, bool) { return true; };
    int fetched = 0;
    EXPECT_EQ(HFTreeLister::listTree(kRepo, "", all, paged(HFTreeLister::maxPages, fetched)).size(),
              static_cast<std::size_t>(HFTreeLister::maxPages));
    EXPECT_EQ(fetched, 10000);
    fetched = 0;
    EXPECT_THROW(HFTreeLister::listTree(kRepo, "", all, paged(HFTreeLister::maxPages + 1, fetched)), DownloadError);
    EXPECT_EQ(fetched, 10000) << "no page past the bound is fetched";
    const auto lines = logged("HFTreeLister");
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Listing of " + kRepo + " exceeds 10000 pages; refusing it."), 1);
}

/*
 * Times the conversion of GitHub gist JSON into gist records, with no network involved. The
 * helpers build reply bodies from invented gists and wrap them as HTTP 200 responses, once per
 * benchmark and before the timed loop. Each iteration then decodes the same response through the
 * serializer and hands the resulting variant to the reader. The number of gists or files is
 * checked each time, so a parse that gives up early is not reported as a fast one.
 */
#include "github/QYGitHubGistReader.h"
#include "github/QYGitHubJSONResponseSerializer.h"

#include "QuilleryKit/Network/HTTPClient.h"

#include <benchmark/benchmark.h>

// Reading gist replies: JSON decoding, recovering each gist's file order from the raw text, and
// turning the result into records. Two shapes the import pane meets: a full list page and one
// large gist.

namespace {

// The name carries the gist id and index, so ("cafe0123", 4) gives "file_cafe0123_4.py". The
// content is all ASCII 'x', one byte each in UTF-8, which is why contentBytes can also serve as
// the "size" value.
QByteArray fileJSON(const QString& gistID, int index, int contentBytes) {
    const QString name = QStringLiteral("file_%1_%2.py").arg(gistID).arg(index);
    const QString content = QString(contentBytes, u'x');
    return QStringLiteral(
               R"("%1":{"filename":"%1","type":"application/x-python","language":"Python","raw_url":"https://gist.githubusercontent.com/octo/%2/raw/0123456789abcdef/%1","size":%3,"content":"%4"})")
        .arg(name, gistID)
        .arg(contentBytes)
        .arg(content)
        .toUtf8();
}

QByteArray gistJSON(const QString& id, int files, int contentBytes, bool withContent) {
    QByteArrayList fileTexts;
    for (int i = files - 1; i >= 0; --i) // reverse order, so the sort has work to do
        fileTexts.append(fileJSON(id, i, withContent ? contentBytes : 0));
    const QByteArray owner =
        R"("owner":{"login":"octo","id":583231,"avatar_url":"https://avatars.githubusercontent.com/u/583231?v=4","url":"https://api.github.com/users/octo","html_url":"https://github.com/octo","type":"User","site_admin":false})";
    // The id is filled in and converted before the file texts are joined on, so arg() never scans
    // the files for place markers.
    return QStringLiteral(
               R"({"url":"https://api.github.com/gists/%1","forks_url":"https://api.github.com/gists/%1/forks","commits_url":"https://api.github.com/gists/%1/commits","id":"%1","node_id":"G_kwDOAAA%1","git_pull_url":"https://gist.github.com/%1.git","git_push_url":"https://gist.github.com/%1.git","html_url":"https://gist.github.com/octo/%1","files":{)")
               .arg(id)
               .toUtf8() +
           fileTexts.join(',') +
           R"(},"public":true,"created_at":"2021-03-04T05:06:07Z","updated_at":"2022-03-04T05:06:07Z","description":"A gist with a few files to read","comments":0,"user":null,"comments_url":"https://api.github.com/gists/x/comments",)" +
           owner + R"(,"truncated":false})";
}

HTTPClientResponse reply(const QByteArray& body) {
    HTTPClientResponse response;
    response.statusCode = 200;
    response.mimeType = QStringLiteral("application/json");
    response.textEncodingName = QStringLiteral("utf-8");
    response.body = body;
    return response;
}

} // namespace

// 100 gists of 3 files each, about 300 KB: one full page of a listing.
static void BM_ReadGistListPage(benchmark::State& state) {
    QByteArrayList gists;
    // The number is padded to six digits, so gist 7 gets the id "aa000007bb" and the 100 ids stay
    // distinct and equally long.
    for (int i = 0; i < 100; ++i)
        gists.append(gistJSON(QStringLiteral("aa%1bb").arg(i, 6, 10, QChar(u'0')), 3, 700, true));
    const HTTPClientResponse response = reply('[' + gists.join(',') + ']');
    state.counters["bytes"] = double(response.body.size());
    for (auto _ : state) {
        platform::Error error;
        const QVariant object = QYGitHubJSONResponseSerializer::responseObject(
            response, &error, QYGitHubJSONResponseSerializer::GistList);
        const auto list = QYGitHubGistReader::readList(object, true);
        if (list.gists.size() != 100)
            state.SkipWithError("wrong number of gists");
        benchmark::DoNotOptimize(list);
    }
}
BENCHMARK(BM_ReadGistListPage)->Unit(benchmark::kMillisecond);

// One gist of 50 files with their contents, about 1 MB.
static void BM_ReadLargeGist(benchmark::State& state) {
    // 50 files of 20000 bytes make 1,000,000 bytes of content; the metadata around them adds
    // little.
    const HTTPClientResponse response = reply(gistJSON(QStringLiteral("cafe0123"), 50, 20000, true));
    state.counters["bytes"] = double(response.body.size());
    for (auto _ : state) {
        platform::Error error;
        const QVariant object = QYGitHubJSONResponseSerializer::responseObject(
            response, &error, QYGitHubJSONResponseSerializer::SingleGist);
        const auto gist = QYGitHubGistReader::readGist(QStringLiteral("cafe0123"), object);
        // The record is tested before its files are counted, since a failed read can leave it
        // empty.
        if (!gist.gist || gist.gist->files().size() != 50)
            state.SkipWithError("gist not read");
        benchmark::DoNotOptimize(gist);
    }
}
BENCHMARK(BM_ReadLargeGist)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();

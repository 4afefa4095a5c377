/*
 * Sends one upload to the program's LAN API the way the phone does, all over one Connection: a
 * JSON init giving the uid, file name, chunk count and byte total, then one PUT per chunk, then a
 * complete POST. jsonText pulls the uploadId out of init's answer by plain text search, and that
 * id is part of every later path. Any status other than 200 fails with the server's body.
 */
#include "program_upload.h"

namespace bench {

std::string jsonText(const std::string &json, const std::string &name)
{
    // The key ends with the value's opening quote, so only string values match: for "uploadId",
    // the answer {"uploadId":"u7"} gives u7.
    const std::string key = "\"" + name + "\":\"";
    const auto at = json.find(key);
    if (at == std::string::npos)
        fail("answer without " + name + ": " + json);
    const auto start = at + key.size();
    return json.substr(start, json.find('"', start) - start);
}

void uploadToProgram(const Endpoint &to, const std::string &fileName, int chunks, const std::string &data)
{
    Connection c(to);
    // totalBytes is computed in size_t, so large uploads do not overflow int: 4 chunks of
    // 5,242,880 bytes give 20971520.
    const std::string init = std::string("{\"uid\":\"") + kBenchUid + "\",\"fileName\":\"" + fileName
                             + "\",\"totalChunks\":" + std::to_string(chunks) + ",\"totalBytes\":"
                             + std::to_string(std::size_t(chunks) * data.size())
                             + ",\"surveyId\":\"BENCH\",\"vehicleNumber\":\"MH12AB1234\"}";
    auto answer = c.request("POST", "/upload/init", init.data(), init.size(), "application/json");
    if (answer.status != 200)
        fail("init answered " + std::to_string(answer.status) + ": " + answer.body);
    const std::string id = jsonText(answer.body, "uploadId");
    // Chunks go out in index order, 0 to chunks-1.
    for (int i = 0; i < chunks; ++i) {
        answer = c.request("PUT", "/upload/" + id + "/" + std::to_string(i), data.data(), data.size());
        if (answer.status != 200)
            fail("chunk answered " + std::to_string(answer.status) + ": " + answer.body);
    }
    answer = c.request("POST", "/upload/" + id + "/complete", nullptr, 0);
    if (answer.status != 200)
        fail("complete answered " + std::to_string(answer.status) + ": " + answer.body);
}

}  // namespace bench

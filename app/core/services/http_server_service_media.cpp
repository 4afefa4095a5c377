// The media deletion route of HttpServerService: the phone deleted a photo or video, the PC deletes its copy.

#include "app/core/services/http_server_service.h"
#include "app/core/services/media_files.h"
#include "app/core/services/request_members.h"
#include "app/core/services/storage_settings_service.h"
#include "app/core/services/upload_files.h"
#include "platform/debug_log.h"
#include "platform/http/json_body.h"

#include <QtConcurrent>

#include <qcoro/qcorofuture.h>

using nlohmann::ordered_json;

QCoro::Task<http::Response> HttpServerService::_handleDeleteMedia(const http::Request &request)
{
    using namespace request_members;
    try {
        const ordered_json body = http::jsonObjectBody(request);
        if (!_isAuthorized(_requestUid(body, request)))
            co_return _unauthorized();
        const QString mediaId = textOrEmpty(body, "mediaId");
        const QString fileName = textOrEmpty(body, "fileName");
        const QString surveyId = textOrEmpty(body, "surveyId");
        const QString folderName = textOrEmpty(body, "folderName");

        auto storageFolder = _storage.getMediaDirectory();
        const QString storage = co_await storageFolder;
        // The fallback search may walk a large folder tree: off the event loop.
        auto deletion = QtConcurrent::run([storage, fileName, surveyId, folderName, database = _db->database().path()] {
            return media_files::deleteMedia(storage, fileName, surveyId, folderName, database);
        });
        const bool deleted = co_await deletion;

        try {
            QStringList tempFiles;
            if (!mediaId.isEmpty()) {
                auto removed = _db->removeByMediaId(mediaId);
                tempFiles = co_await removed;
            } else if (!fileName.isEmpty()) {
                auto removed = _db->removeByFileName(fileName);
                tempFiles = co_await removed;
            }
            // Nothing would remove them later: the purge goes by rows.
            auto removedFiles = upload_files::removeInBatches(tempFiles);
            co_await removedFiles;
        } catch (const std::exception &) {
            // The file is what the phone asked about; a stale row only answers the status route.
        }
        co_return http::Response::json(200, ordered_json{{"success", true}, {"deleted", deleted}});
    } catch (const http::JsonBodyLimitError &error) {
        co_return http::Response::text(400, QStringLiteral("Delete media failed: ") + QString::fromUtf8(error.what()));
    } catch (const std::exception &error) {
        co_return http::Response::text(500, QStringLiteral("Delete media failed: ") + platform::errorText(error));
    }
}

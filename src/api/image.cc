/*
 * HTTP handlers for one image at a time: upload, paged listing, author and memo change, file
 * download, and tag attach and detach. Each handler finds the logged-in workspace from the
 * request's credentials and then calls into the model. Failures become InternalError, except for a
 * few named error kinds that map to a 400 answer. The upload holds LockImages(workspace id) over
 * its saves. The listing holds ImageCacheLock(workspace id) from the search until the JSON answer
 * has been written.
 */
#include "api/image.h"

#include <charconv>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "api/logged_in.h"
#include "http/binder.h"
#include "http/context.h"
#include "http/multipart.h"
#include "model/image.h"
#include "model/image_change.h"
#include "model/image_lock.h"
#include "model/image_search.h"
#include "model/picture_upload.h"
#include "model/tag.h"
#include "model/workspace.h"

namespace tolva::api {
namespace {

using http::Context;
using http::HandlerResult;
using json::Field;

// The body PatchImages binds with http::Bind; both members are copied onto the stored image.
struct AuthorAndMemo {
  std::string author;
  std::string memo;
  static constexpr auto JsonFields() {
    return std::tuple(Field("Author", "author", &AuthorAndMemo::author),
                      Field("Memo", "memo", &AuthorAndMemo::memo));
  }
};

// The body PatchImageTag binds; tag_id is passed unchanged to Image::AddTag.
struct TagIdRequest {
  std::string tag_id;
  static constexpr auto JsonFields() {
    return std::tuple(Field("TagId", "tag_id", &TagIdRequest::tag_id));
  }
};

// The 201 body of PostImages, carrying the id of the newly imported image.
struct PostImagesAnswer {
  std::string image_id;
  static constexpr auto JsonFields() {
    return std::tuple(Field("ImageId", "image_id", &PostImagesAnswer::image_id));
  }
};

// The 200 body of GetImages. page keeps 1 until ListingPageNumber overwrites it with the parsed
// query value.
struct GetImagesAnswer {
  int64_t page = 1;
  // The cache's own records, written under the cache serialisation.
  model::ImagePage images;
  static constexpr auto JsonFields() {
    return std::tuple(Field("Page", "page", &GetImagesAnswer::page),
                      Field("Images", "images", &GetImagesAnswer::images));
  }
};

// The first value of a form's text field, "" when absent.
std::string FormValue(const http::MultipartForm& form, std::string_view name) {
  const std::string* value = form.Value(name);
  // A copy, so the result stays usable apart from the form it came from.
  return value == nullptr ? std::string() : *value;
}

// Steps after the import: the requested tags, then memo and author, then
// the system tag when no tag was asked for, each saved. Stops at the first
// refused tag (kNoSuchTagToAttach for an unknown one), so the image keeps
// what the import stored.
Status CompleteUpload(model::Image& image, const std::vector<std::string>& tag_ids,
                      std::string memo, std::string author) {
  // Held until the function returns, so the lock covers all three saves below.
  const auto lock = model::LockImages(image.workspace->id);
  for (const std::string& tag_id : tag_ids) {
    // An unknown second tag leaves the first one attached in memory only; nothing has been saved
    // at this point.
    if (Status added = image.AddTag(tag_id); !added) return added;
  }
  // The tags are saved before memo and author are set, so a failing save here leaves those two as
  // the import stored them.
  if (Status saved = image.Save(); !saved) return saved;
  image.memo = std::move(memo);
  image.author = std::move(author);
  if (Status saved = image.Save(); !saved) return saved;
  // With tags {"a"} the function ends after the second save. Only an empty list reaches the system
  // tag.
  if (!tag_ids.empty()) return OkStatus();
  if (Status added = image.AddTag(model::kSystemTagUncategorized); !added) return added;
  return image.Save();
}

// Answers the outcome of a change of one image: the failure as a framework
// error, else `answer`.
template <typename Answer>
HandlerResult AnswerChange(const Result<model::Image>& changed, Answer&& answer) {
  // `answer` runs only on success and receives the changed image.
  if (!changed) return http::InternalError(changed.error());
  return answer(*changed);
}

}  // namespace

// Trace for "a,,b,": "a" is kept and the text becomes ",b,". The piece before the leading comma is
// empty and skipped, leaving "b,". "b" is kept and the text becomes "", so the loop stops with
// {"a","b"}. An empty text gives an empty vector.
std::vector<std::string> QueryParamToArray(std::string_view text) {
  std::vector<std::string> pieces;
  while (!text.empty()) {
    const size_t comma = text.find(',');
    const std::string_view piece = text.substr(0, comma);
    if (!piece.empty()) pieces.emplace_back(piece);
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return pieces;
}

// Examples: "+3" gives 3. "2x" fails the end check, and "0", "-4", "" and an overflowing
// "99999999999999999999" fail the other checks; all four give 1. "+-3" parses as -3 and also gives
// 1.
int64_t ListingPageNumber(std::string_view text) {
  // from_chars takes a leading '-' but not '+'.
  if (text.starts_with('+')) text.remove_prefix(1);
  int64_t page = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), page);
  if (error != std::errc() || end != text.data() + text.size() || page < 1) return 1;
  return page;
}

// Steps run in order: parse the form, require the image part, split the tags, find the workspace,
// create the image, import the picture, then complete the upload. A failure before the import
// leaves no image behind.
http::Handler PostImages() {
  return [](Context& context) -> HandlerResult {
    const http::Request& request = context.request();
    // The picture stays where the request body holds it: the form's file
    // part is a view of the body, which outlives the form.
    http::MultipartOptions options;
    options.file_parts_as_views = true;
    Result<http::MultipartForm> form = http::ParseMultipartForm(
        request.Header("Content-Type").value_or(""), request.body, options);
    if (!form) return http::InternalError(form.error());
    // Null when no part has the field name image. That case answers 500, not 400.
    const http::MultipartFile* file = form->File("image");
    if (file == nullptr) return http::InternalError(Error::InvalidArgument("no file part image"));
    const std::vector<std::string> tag_ids = QueryParamToArray(FormValue(*form, "tags"));
    Result<model::Workspace> workspace = LoggedInWorkspace(context);
    if (!workspace) return http::InternalError(workspace.error());

    // The image gets its own shared copy of the workspace record.
    model::Image image = model::NewImage(std::make_shared<const model::Workspace>(*workspace));
    // A spilled part (one that needed transfer decoding and was large) is
    // moved into the image's directory rather than read and written again.
    const model::PictureUpload upload =
        file->in_memory() ? model::PictureUpload::InMemory(file->memory_content())
                          : model::PictureUpload::InFile(form->ReleaseSpillFile(*file));
    if (Status imported = image.CreateImageAndSave(file->file_name, upload); !imported) {
      return http::InternalError(imported.error());
    }
    const Status completed =
        CompleteUpload(image, tag_ids, FormValue(*form, "memo"), FormValue(*form, "author"));
    // By now the import has already saved the image, so this 400 answer leaves a stored image
    // behind that lacks the requested tags.
    if (!completed && completed.error().Is(model::kNoSuchTagToAttach)) {
      return context.ErrorAnswer(400, model::kInvalidTagId);
    }
    if (!completed) return http::InternalError(completed.error());
    return context.JSON(201, PostImagesAnswer{image.id});
  };
}

// tag_search_type is passed on unchecked. SearchImages decides whether it is known, and
// kNotASearchType becomes the 400 answer.
http::Handler GetImages() {
  return [](Context& context) -> HandlerResult {
    const http::Request& request = context.request();
    const std::string search_type = request.QueryParam("tag_search_type");
    const std::vector<std::string> tag_ids = QueryParamToArray(request.QueryParam("tags"));
    Result<model::Workspace> workspace = LoggedInWorkspace(context);
    if (!workspace) return http::InternalError(workspace.error());
    GetImagesAnswer answer;
    answer.page = ListingPageNumber(request.QueryParam("page"));
    // The records are the cache's: searched and written under its
    // serialisation.
    model::ImageCacheLock lock(workspace->id);
    Result<model::ImagePage> page =
        model::SearchImages(*workspace, tag_ids, search_type, static_cast<uint64_t>(answer.page));
    if (!page && page.error().Is(model::kNotASearchType)) {
      return context.ErrorAnswer(400, model::kUnknownSearchType);
    }
    if (!page) return http::InternalError(page.error());
    answer.images = std::move(*page);
    return context.JSON(200, answer);
  };
}

// A Bind failure is returned as Bind produced it. Otherwise ChangeImage runs the callback on the
// stored image, and its failure becomes 500.
http::Handler PatchImages() {
  return [](Context& context) -> HandlerResult {
    AuthorAndMemo request;
    if (HandlerResult bound = http::Bind(context, request); !bound) return bound;
    Result<model::Workspace> workspace = LoggedInWorkspace(context);
    if (!workspace) return http::InternalError(workspace.error());
    const Result<model::Image> changed =
        model::ChangeImage(*workspace, context.Param("id"), [&](model::Image& image) {
          image.author = request.author;
          image.memo = request.memo;
          return OkStatus();
        });
    return AnswerChange(changed,
                        [&](const model::Image& image) { return context.JSON(200, image); });
  };
}

http::Handler GetImageFile() {
  return [](Context& context) -> HandlerResult {
    const std::string size = context.request().QueryParam("image_size");
    Result<model::Workspace> workspace = LoggedInWorkspace(context);
    if (!workspace) return http::InternalError(workspace.error());
    // The image is looked up before the option is examined.
    Result<model::Image> image = model::FindImageById(
        std::make_shared<const model::Workspace>(*workspace), context.Param("id"));
    if (!image) return http::InternalError(image.error());
    // The empty suffix names the original file; "thumb" names the thumbnail.
    if (size == "original") return context.File(image->ImagePath(""));
    if (size == "thumbnail") return context.File(image->ImagePath("thumb"));
    // Any other image_size value, including an absent one, reaches this answer. An unknown id has
    // already answered 500.
    return context.ErrorAnswer(400, kInvalidOption);
  };
}

// Of AddTag's failures, two kinds become specific 400 answers; every other failure goes through
// AnswerChange as 500. Success answers 204 and ignores the changed image.
http::Handler PatchImageTag() {
  return [](Context& context) -> HandlerResult {
    TagIdRequest request;
    if (HandlerResult bound = http::Bind(context, request); !bound) return bound;
    Result<model::Workspace> workspace = LoggedInWorkspace(context);
    if (!workspace) return http::InternalError(workspace.error());
    const Result<model::Image> changed =
        model::ChangeImage(*workspace, context.Param("id"),
                           [&](model::Image& image) { return image.AddTag(request.tag_id); });
    if (!changed && changed.error().Is(model::kNoSuchTagToAttach)) {
      return context.ErrorAnswer(400, model::kInvalidTagId);
    }
    if (!changed && changed.error().Is(model::kTagCarriedAlready)) {
      return context.ErrorAnswer(400, model::kTagAlreadyAttached);
    }
    return AnswerChange(changed, [&](const model::Image&) { return context.NoContent(204); });
  };
}

// The callback always reports success and ignores RemoveTag's outcome, so only a failure reported
// by ChangeImage itself gives 500.
http::Handler DeleteImageTag() {
  return [](Context& context) -> HandlerResult {
    Result<model::Workspace> workspace = LoggedInWorkspace(context);
    if (!workspace) return http::InternalError(workspace.error());
    const Result<model::Image> changed =
        model::ChangeImage(*workspace, context.Param("image_id"), [&](model::Image& image) {
          image.RemoveTag(context.Param("tag_id"));
          return OkStatus();
        });
    return AnswerChange(changed, [&](const model::Image&) { return context.NoContent(204); });
  };
}

}  // namespace tolva::api

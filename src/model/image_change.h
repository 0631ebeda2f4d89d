// Changing one image record: the one way in which a handler changes an
// image's document. The workspace's image lock (model/image_lock.h) is held
// over the load, the change and the save, so that overlapping changes of one
// image both reach it; the save brings the cache up to date (Image::Save).
// Thread-safe: each call works on its caller's own record.
#ifndef TOLVA_MODEL_IMAGE_CHANGE_H_
#define TOLVA_MODEL_IMAGE_CHANGE_H_

#include <concepts>
#include <memory>
#include <string_view>

#include "helper/error.h"
#include "model/image.h"
#include "model/image_lock.h"
#include "model/workspace.h"

namespace tolva::model {

// Loads the image `image_id` of `workspace`, applies `change` and saves it.
// Gives the record as saved. Fails with FindImageById's failure (no such
// image: kNotFound, never touching the disk for an id holding a separator),
// with the change's own failure (nothing saved), or with the save failure.
// REQUIRES: the caller holds no image lock.
template <std::invocable<Image&> Change>
[[nodiscard]] Result<Image> ChangeImage(const Workspace& workspace, std::string_view image_id,
                                        Change&& change) {
  const auto lock = LockImages(workspace.id);
  Result<Image> image = FindImageById(std::make_shared<const Workspace>(workspace), image_id);
  if (!image) return image;
  if (Status changed = change(*image); !changed) return std::unexpected(changed.error());
  if (Status saved = image->Save(); !saved) return std::unexpected(saved.error());
  return image;
}

}  // namespace tolva::model

#endif  // TOLVA_MODEL_IMAGE_CHANGE_H_

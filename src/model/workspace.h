// Workspace: a registered directory that holds one image library.
#ifndef TOLVA_MODEL_WORKSPACE_H_
#define TOLVA_MODEL_WORKSPACE_H_

#include <string>

namespace tolva::model {

struct Workspace {
  // A version-4 UUID in its 36-character lower-case form.
  std::string id;
  // The display name.
  std::string name;
  // The workspace directory exactly as the client gave it.
  std::string path;
};

}  // namespace tolva::model

#endif  // TOLVA_MODEL_WORKSPACE_H_

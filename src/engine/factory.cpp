// The object factory: the names a stage file may use and what each creates.
#include "engine/obj.h"
#include "engine/scene.h"

namespace kz {

void create_object(const std::string& type_name, double x, double y) {
  (void)type_name;
  (void)x;
  (void)y;
}

}  // namespace kz

// The object factory: the names a stage file may use and what each creates.
#include "duel/displays.h"
#include "duel/hefect.h"
#include "duel/kyara.h"
#include "duel/sinpan.h"
#include "engine/obj.h"
#include "engine/scene.h"
#include "screens/result.h"
#include "screens/title.h"

namespace kz {

void create_object(const std::string& type_name, double x, double y) {
  if (type_name == "title") {
    add_object(new C_title());
  } else if (type_name == "gotan") {
    add_object(new C_gotan(x, y));
  } else if (type_name == "kyara1") {
    add_object(new C_kyara1(x, y));
  } else if (type_name == "kyara2") {
    add_object(new C_kyara2(x, y));
  } else if (type_name == "sinpan") {
    add_object(new C_sinpan(x, y));
  } else if (type_name == "fre") {
    add_object(new C_fre());
  } else if (type_name == "katimake") {
    add_object(new C_katimake());
  } else if (type_name == "rset") {
    // The result screen and its three pictures; each goes to the front, so
    // the list ends up holding them in reverse.
    add_object(new C_result());
    add_object(new C_hefect(x, y, 7, 1.0, 0));
    add_object(new C_hefect(x, y, 8, 1.0, 0));
    add_object(new C_hefect(x, y, 9, 1.0, 0));
  } else if (type_name == "staff") {
    add_object(new C_staff());
  }
}

}  // namespace kz

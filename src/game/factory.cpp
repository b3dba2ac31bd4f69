#include "game/factory.h"

#include "duel/displays.h"
#include "duel/hefect.h"
#include "duel/kyara.h"
#include "duel/sinpan.h"
#include "screens/result.h"
#include "screens/title.h"

namespace kz {

std::vector<C_obj*> create_objects(const std::string& type_name, double x, double y) {
  if (type_name == "title") return {new C_title()};
  if (type_name == "gotan") return {new C_gotan(x, y)};
  if (type_name == "kyara1") return {new C_kyara1(x, y)};
  if (type_name == "kyara2") return {new C_kyara2(x, y)};
  if (type_name == "sinpan") return {new C_sinpan(x, y)};
  if (type_name == "fre") return {new C_fre()};
  if (type_name == "katimake") return {new C_katimake()};
  if (type_name == "rset") {
    // The result screen and its three pictures; each goes to the front, so
    // the list ends up holding them in reverse. A braced list is built in
    // order, so the screen's cheer still sounds before the pictures exist.
    return {new C_result(), new C_hefect(x, y, 7, 1.0, 0), new C_hefect(x, y, 8, 1.0, 0),
            new C_hefect(x, y, 9, 1.0, 0)};
  }
  if (type_name == "staff") return {new C_staff()};
  return {};
}

}  // namespace kz

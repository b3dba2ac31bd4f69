// The result screen that closes every game and the staff screen that follows
// the hardest course. Each plays the cheer when it has reason to and waits
// for one press of decide.
#pragma once

#include <cstdint>

#include "engine/obj.h"

namespace kz {

class C_result : public C_chara {
 public:
  C_obj* clone() const override { return new C_result(*this); }
  C_result();
  void update() override;

  std::int32_t leaving = 0;
};

class C_staff : public C_chara {
 public:
  C_obj* clone() const override { return new C_staff(*this); }
  C_staff();
  void update() override;

  std::int32_t leaving = 0;
};

}  // namespace kz

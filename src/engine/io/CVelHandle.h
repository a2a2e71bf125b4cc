#pragma once

// Owns one descriptor of an open local file and the path it was opened from. Destroying
// the handle closes the descriptor; a close error there is not reported.

#include "engine/base/CVelString.h"
#include "engine/base/VelTErr.h"

namespace ts {

class CVelHandle {
 public:
  explicit CVelHandle(int h = -1) : m_h(h) {}
  ~CVelHandle() { Close(); }
  CVelHandle(const CVelHandle&) = delete;
  CVelHandle& operator=(const CVelHandle&) = delete;

  bool IsValid() const { return m_h != -1; }
  operator int&() { return m_h; }
  int Get() const { return m_h; }

  // Closes the current descriptor and keeps the new one; the path stays. Returns the
  // close result.
  bool Attach(int h);
  void Reset(int h);
  // Without a descriptor: true and nothing else. The descriptor is gone afterwards even
  // when the close failed ("Cannot close file: ...").
  bool Close(VelTErr& eErr, CVelString& sErr);
  bool Close();

  int m_h;
  CVelString m_sFilePath;
};

}  // namespace ts

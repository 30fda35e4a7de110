// Message pop-ups, kill combos and boss icons (Messages.h).
#include "Messages.h"

#include "GlyphText.h"
#include "ShellState.h"
#include "SoundFx.h"

namespace Trelvo {

MessageState gMessages;
float gPopScale = 1.0f;

namespace {

constexpr int32_t kSoundMessage = 89;
// Stack height a unit of size of a message, in pixels.
constexpr float kMessagePitch = 13.0f;

}  // namespace

// The cast drops the fraction, so a place stops up to 4 pixels short of its target: from 0 toward
// 65 it goes to 13, then 23, and comes to rest at 61, where 4 * 0.2 gives 0.
void EaseStackPlace(int32_t* offset, int32_t target) { *offset += (int32_t)((target - *offset) * 0.2); }

void ShowMessage(int32_t id, int32_t size, int32_t bonus, int32_t delay) {
  MessageSlot(&slots)[8] = gMessages.messages;
  const float s = gLayoutScale;
  if (id == -1) {
    int32_t height = 0;
    for (MessageSlot& m : slots) {
      if (m.id <= 0) continue;
      EaseStackPlace(&m.yOffset, height);
      height = (int32_t)(m.size * kMessagePitch + (float)height);
      if (m.age == 0) {
        m.delay -= 1;
        if (m.delay <= 0) {
          // Delays of 0 and 1 both show the message on the next step; a delay of n shows it on the
          // nth.
          m.age = 1;
          PlaySoundEffect(kSoundMessage, 0, 0, 1, 1.0f, 20);
        }
      } else {
        m.age += 1;
      }
      // A message of size 5 stays 90 steps before it slides out; sizes up to 4.5 stay 60.
      const float lifetime = m.size > 4.5f ? 60.0f * (m.size - 3.5f) : 60.0f;
      if ((float)m.age <= lifetime) {
        if (m.age > 0) m.slide = m.slide + 25 > 100 ? 100 : m.slide + 25;
      } else {
        m.slide -= 25;
        if (m.slide <= 0) {
          // yOffset is not cleared, so the slot's next message eases from the old place.
          m.id = m.slide = m.age = m.delay = 0;
          continue;
        }
      }
      // Age passes 6 once in a message's life, so the bonus is paid once; a clear before then
      // forfeits it.
      if (m.age == 6) gScore += m.bonus;
    }
  } else if (id == -2) {
    for (const MessageSlot& m : slots) {
      if (m.id <= 0 || m.age <= 0) continue;
      DrawGlyphString((int32_t)((float)(m.slide - 100 + size) * s), (int32_t)((float)(m.yOffset + bonus) * s), m.id,
                      m.size * s, 0);
    }
  } else if (id == -3) {
    for (MessageSlot& m : slots) m.id = m.age = m.slide = m.delay = 0;
  } else {
    // Free slots sink to the end, so a new message goes below those in use. With all 8 taken it is
    // dropped along with its bonus.
    SettleStack(slots, [](const MessageSlot& m) { return m.id <= 0; });
    for (MessageSlot& m : slots) {
      if (m.id > 0) continue;
      m.id = id;
      m.delay = delay;
      m.age = 0;
      m.bonus = bonus;
      m.size = (float)(size * 0.01);
      break;
    }
    // Messages still waiting sink below those shown.
    SettleStack(slots, [](const MessageSlot& m) { return m.delay > 0; });
  }
}

void PushMessage(int32_t window, int32_t flag) {
  MessageState& st = gMessages;
  if (window >= 1) {
    st.kills += 1;
    st.killFlag = flag;
    if (st.killDelay == 0) st.killDelay = window;
    return;
  }
  if (window != 0 || st.killDelay <= 0) return;
  st.killDelay -= 1;
  if (st.killDelay > 0) return;
  // Text line and bonus by kills (2, 3, 4 or more), plain and flagged.
  constexpr int32_t kCombo[2][3][2] = {{{260, 200}, {261, 300}, {262, 500}}, {{263, 100}, {264, 150}, {265, 250}}};
  if (st.kills >= 2) {
    const int32_t* combo = kCombo[st.killFlag ? 1 : 0][st.kills >= 4 ? 2 : st.kills - 2];
    ShowMessage(combo[0], 500, combo[1], 0);
  }
  st.kills = st.killFlag = 0;
}

}  // namespace Trelvo

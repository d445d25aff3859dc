import { act, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { I18nProvider } from "../../core/i18n";
import { ExpiryBadge, OtpCodeChip } from "../../tree/entry_parts";
import { otp_watcher_count, watch_otp } from "../../tree/otp_clock";

const day = (offset: number) => {
  const now = new Date();
  const date = new Date(Date.UTC(now.getFullYear(), now.getMonth(), now.getDate() + offset));
  return date.toISOString().slice(0, 10);
};

describe("ExpiryBadge", () => {
  it.each([
    ["today", day(0), 30, "expiry-badge soon", "истекает сегодня"],
    ["yesterday", day(-1), 30, "expiry-badge expired", "просрочено на 1 дн."],
    ["in 31 days with 30 warning days", day(31), 30, "expiry-badge ok", "через 31 дн."],
    ["in 45 days with 45 warning days", day(45), 45, "expiry-badge soon", "через 45 дн."],
  ])("%s", (_name, date, warn, className, text) => {
    const { container } = render(
      <I18nProvider initialLanguage="ru">
        <ExpiryBadge date={date} warn={warn} />
      </I18nProvider>,
    );
    expect([container.firstElementChild?.className, container.textContent]).toEqual([className, text]);
  });

  it.each(["", "2024-02-30", "2025-03-10T09:00:00Z", undefined])("no badge for %j", (date) => {
    const { container } = render(
      <I18nProvider initialLanguage="ru">
        <ExpiryBadge date={date} />
      </I18nProvider>,
    );
    expect(container.innerHTML).toBe("");
  });
});

describe("OtpCodeChip", () => {
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ["setInterval", "clearInterval", "Date"] });
    vi.setSystemTime(new Date("2025-03-10T09:00:01Z"));
  });
  afterEach(() => vi.useRealTimers());

  it("all chips follow one clock: one timer, codes handed out together, bars moved on each tick", async () => {
    const secret = "JBSWY3DPEHPK3PXP";
    const view = render(
      <I18nProvider initialLanguage="ru">
        {Array.from({ length: 50 }, (_, i) => (
          <OtpCodeChip key={i} secret={i % 2 ? secret : "GEZDGNBVGY3TQOJQ"} />
        ))}
      </I18nProvider>,
    );
    expect([otp_watcher_count(), vi.getTimerCount()]).toEqual([50, 1]);
    await vi.waitFor(() => expect(screen.getAllByText(/^\d{6}$/)).toHaveLength(50));
    const bar = view.container.querySelector(".otp-progress > span") as HTMLElement;
    expect(bar.style.getPropertyValue("--otp-progress")).toBe(`${(29 / 30) * 100}%`);
    await act(async () => {
      await vi.advanceTimersByTimeAsync(1000);
    });
    expect(bar.style.getPropertyValue("--otp-progress")).toBe(`${(28 / 30) * 100}%`);
    view.unmount();
    expect([otp_watcher_count(), vi.getTimerCount()]).toEqual([0, 0]);
  });

  it("a code computed after its chip is gone is not handed out", async () => {
    const gone: (string | null)[] = [];
    const kept: (string | null)[] = [];
    const stop_gone = watch_otp({ secret: "KRUGS4ZANFZSAYJAORSXG5A", bar: null, onCode: (code) => gone.push(code) });
    const stop_kept = watch_otp({ secret: "KRUGS4ZANFZSAYJAORSXG5A", bar: null, onCode: (code) => kept.push(code) });
    await Promise.resolve(); // the computation has started
    stop_gone();
    await vi.waitFor(() => expect(kept).toHaveLength(1));
    stop_kept();
    expect([gone, kept[0]]).toEqual([[], expect.stringMatching(/^\d{6}$/)]);
  });
});

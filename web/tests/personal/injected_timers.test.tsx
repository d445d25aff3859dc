import { act, render } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { I18nProvider } from "../../core/i18n";
import type { PageTimers } from "../../core/page_timers";
import { SitesView } from "../../personal/sites";
import { TwoFactorView } from "../../personal/two_factor";
import { install_scripted_shell } from "../support/scripted_shell";

/** Timers that run only when the test says so. */
function manual_timers() {
  const pending = new Map<number, { run: () => void; ms: number; repeat: boolean }>();
  let next = 1;
  const add = (repeat: boolean) => (run: () => void, ms: number) => {
    pending.set(next, { run, ms, repeat });
    return next++;
  };
  const timers: PageTimers = { setTimeout: add(false), setInterval: add(true), clearTimeout: (id) => pending.delete(id), clearInterval: (id) => pending.delete(id) };
  const fire = (ms: number) => {
    for (const [id, timer] of [...pending]) {
      if (timer.ms !== ms) continue;
      if (!timer.repeat) pending.delete(id);
      timer.run();
    }
  };
  return { timers, fire, count: () => pending.size };
}

const settle = () => act(() => new Promise((resolve) => setTimeout(resolve, 0)));
const NOW = 1_741_597_200;

describe("views on injected timers", () => {
  it("skips code polls while one is outstanding", async () => {
    const shell = install_scripted_shell({
      answers: {
        list_authenticator_codes: [
          { value: { records: [], now: NOW }, hold: "first" },
          { value: { records: [{ id: 1, name: "GitHub", url: "https://github.test", code: "123456", valid_until: NOW + 10 }], now: NOW } },
        ],
      },
    });
    const clock = manual_timers();
    const view = render(
      <I18nProvider initialLanguage="ru">
        <TwoFactorView profileId="P" owner="Alpha · alice" local={false} online onChanged={() => {}} timers={clock.timers} />
      </I18nProvider>,
    );
    const polls = () => shell.calls.filter((call) => call.operation === "list_authenticator_codes").length;
    expect(polls()).toBe(1);
    for (let tick = 0; tick < 5; tick += 1) clock.fire(1000);
    expect(polls()).toBe(1);
    await act(async () => shell.release("first"));
    await settle();
    clock.fire(1000);
    await settle();
    expect(polls()).toBe(2);
    expect(view.container.querySelector(".desktop-authenticator-code code")?.textContent).toBe("123 456");
    view.unmount();
    expect(clock.count()).toBe(0);
  });

  it("masks a shown site password again when the 30-second timer runs", async () => {
    install_scripted_shell({
      answers: {
        list_sites: { value: { sites: [{ id: 1, url: "https://a.test", username: "u", created_at: "", updated_at: "" }], total: 1, can_write: false, can_transfer: false, scope: "personal" } },
        site_credentials: { value: { password: "pw-1" } },
      },
    });
    const clock = manual_timers();
    const view = render(
      <I18nProvider initialLanguage="ru">
        <SitesView profileId="P" owner="" tree={null} local={false} onChanged={() => {}} timers={clock.timers} />
      </I18nProvider>,
    );
    await settle();
    const password = () => view.container.querySelector(".sites-password")?.textContent;
    act(() => view.getByText("Показать").click());
    await settle();
    expect(password()).toBe("pw-1");
    clock.fire(29_999);
    expect(password()).toBe("pw-1");
    act(() => clock.fire(30_000));
    expect(password()).toBe("••••••••");
  });
});

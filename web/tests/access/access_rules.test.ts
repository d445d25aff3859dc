import { beforeEach, describe, expect, it } from "vitest";
import type { AccessTeam, User } from "../../core/records";
import { may_change_members, team_role_of } from "../../access/access_teams";
import { sharing_error_text } from "../../access/sharing_errors";
import { filter_users, needs_promotion } from "../../access/users";

describe("sharing_error_text", () => {
  beforeEach(() => localStorage.setItem("quorvane.lang", "ru"));
  const lead = "Не удалось загрузить команды";
  it.each(
    [
      ["server returned 403: admin required", ": нужны права администратора этого узла."],
      ["Server Returned 401: x", ": сессия истекла. Подключитесь к узлу заново."],
      ["unauthorised", ": сессия истекла. Подключитесь к узлу заново."],
      ["server returned 404: entry not found", ": учётка не найдена на узле. Синхронизируйте данные."],
      ["server returned 404: no route", ": маршрут не найден. Возможно, server API узла не обновлён."],
      ["invalid server response: Server does not support", ": узел вернул неожиданный ответ. Проверьте версию server API."],
      ["network error: connection refused", ": нет связи с узлом."],
      ["server returned 500: boom", ": ошибка узла HTTP 500."],
      ["server returned HTTP 502 instead of JSON", ": ошибка узла HTTP 502."],
      ["something odd", ": проверьте соединение с узлом."],
      ["x".repeat(1 << 20), ": проверьте соединение с узлом."],
    ].map(([failure, sentence]) => ({ failure, sentence, head: failure.slice(0, 48) })),
  )("$head", ({ failure, sentence }) => {
    expect(sharing_error_text(lead, failure)).toBe(lead + sentence);
  });

  it("reads a page error's message", () => {
    expect(sharing_error_text(lead, new Error("Failed to fetch"))).toBe(lead + ": нет связи с узлом.");
  });
});

describe("access rules", () => {
  const team = (role: string, user_ids: unknown): AccessTeam => ({ id: 1, name: "T", role, user_ids }) as unknown as AccessTeam;
  it.each([
    ["node administrator, any team", team("observer", []), true, 7, true],
    ["team administrator listed in it", team("administrator", [7, 99]), false, 7, true],
    ["administrator team not listing me", team("administrator", [8]), false, 7, false],
    ["editor team listing me", team("editor", [7]), false, 7, false],
    ["no selected team", null, false, 7, false],
    ["user ids not a list", team("administrator", "7"), false, 7, false],
  ])("%s", (_name, t, globalAdmin, me, allowed) => {
    expect(may_change_members(t, globalAdmin, me)).toBe(allowed);
  });

  it("reads an unknown team role as observers", () => {
    expect(team_role_of("owner").label).toBe("access.observers");
    expect(team_role_of("editor").label).toBe("access.editors");
  });

  it.each([
    [null, "admin", true],
    [{ id: 1, username: "v", role: "viewer" }, "admin", true],
    [{ id: 1, username: "a", role: "admin" }, "admin", false],
    [null, "editor", false],
  ] as const)("promotion for %j to %s: %s", (user, role, asked) => {
    expect(needs_promotion(user as User | null, role)).toBe(asked);
  });

  it("filters users by name in any case (not trimmed) and role", () => {
    const users: User[] = [
      { id: 1, username: "Admin", role: "admin" },
      { id: 2, username: "bAd", role: "editor" },
      { id: 3, username: "radmila", role: "admin" },
      { id: 4, username: "zed", role: "admin" },
    ];
    expect(filter_users(users, "ad", "admin").map((u) => u.id)).toEqual([1, 3]);
    expect(filter_users(users, "ad ", "all").map((u) => u.id)).toEqual([]);
    expect(filter_users(users, "[", "all").map((u) => u.id)).toEqual([]);
  });
});

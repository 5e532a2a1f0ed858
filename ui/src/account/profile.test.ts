import { describe, expect, it } from "vitest";
import { answer, ok, stubCore } from "../../test/accountCore";
import { makeToken } from "../../test/tokens";
import { TormvaleApiError } from "../foundation/apiError";
import { fetchProfile, parseOperatorProfile } from "./profile";

const subject = "5f0c7a2e-9b41-4d3a-8e6f-1c2d3e4f5a6b";
const badge = "0F8FAD5B-D9CB-469F-A165-70867728950E";

describe("parseOperatorProfile", () => {
  it.each([
    [
      "a profile under data, trimmed, with the badge in lower case",
      { success: true, data: { name: "  Ada  ", email: " ada@x.test ", activeMarquelleId: badge } },
      {
        supertokens_id: subject,
        name: "Ada",
        email: "ada@x.test",
        activeMarquelleId: badge.toLowerCase(),
      },
    ],
    ["a bare profile without data", { name: "Ada" }, { supertokens_id: subject, name: "Ada" }],
    [
      "an onboarding answer: the user one level down, no email or badge keys",
      { success: true, data: { needsOnboarding: true, user: { name: null } } },
      { supertokens_id: subject, name: null },
    ],
    [
      "the outer email of an onboarding answer",
      {
        data: {
          needsOnboarding: true,
          email: "a@x.test",
          user: { name: "Ada", email: "u@x.test" },
        },
      },
      { supertokens_id: subject, name: "Ada", email: "a@x.test" },
    ],
    [
      "the user's email when the outer one is null",
      { data: { needsOnboarding: true, email: null, user: { name: "Ada", email: "u@x.test" } } },
      { supertokens_id: subject, name: "Ada", email: "u@x.test" },
    ],
    [
      "a null email kept as null",
      { data: { name: "Ada", email: null } },
      { supertokens_id: subject, name: "Ada", email: null },
    ],
    [
      "a blank name and email as null",
      { data: { name: "   ", email: "  " } },
      { supertokens_id: subject, name: null, email: null },
    ],
    [
      "the snake-case badge key",
      { data: { name: "Ada", active_marquelle_id: badge } },
      { supertokens_id: subject, name: "Ada", activeMarquelleId: badge.toLowerCase() },
    ],
    [
      "the camel-case badge key before the snake-case one, even when null",
      { data: { name: "Ada", activeMarquelleId: null, active_marquelle_id: badge } },
      { supertokens_id: subject, name: "Ada", activeMarquelleId: null },
    ],
    [
      "a badge id that is no UUID as null",
      { data: { name: "Ada", activeMarquelleId: "badge-7" } },
      { supertokens_id: subject, name: "Ada", activeMarquelleId: null },
    ],
    [
      "needsOnboarding other than true as a plain profile",
      { data: { needsOnboarding: "true", name: "Ada", user: { name: "Bob" } } },
      { supertokens_id: subject, name: "Ada" },
    ],
    [
      "the token's subject, never the answer's",
      { data: { name: "Ada", supertokens_id: "someone-else" } },
      { supertokens_id: subject, name: "Ada" },
    ],
  ])("reads %s", (_, value, expected) => {
    const profile = parseOperatorProfile(value, subject);
    expect(profile).toEqual(expected);
    expect(Object.keys(profile ?? {})).toEqual(Object.keys(expected));
  });

  it.each([
    ["no object", "Ada"],
    ["a list", [{ name: "Ada" }]],
    ["no name key", { data: { email: "a@x.test" } }],
    ["a name that is a number", { data: { name: 7 } }],
    ["an onboarding answer without a user", { data: { needsOnboarding: true, name: "Ada" } }],
    ["an onboarding user that is a list", { data: { needsOnboarding: true, user: [] } }],
    ["an email that is an object", { data: { name: "Ada", email: { address: "a@x.test" } } }],
    [
      "a user email that is a number",
      { data: { needsOnboarding: true, user: { name: "A", email: 5 } } },
    ],
  ])("refuses %s", (_, value) => {
    expect(parseOperatorProfile(value, subject)).toBeNull();
  });
});

describe("fetchProfile", () => {
  const token = makeToken({ supertokens_id: subject, name: "Ada" });

  it("asks the profile with the session headers, uncached and without cookies", async () => {
    const requests = stubCore(() => ok({ name: "Ada" }));
    const signal = new AbortController().signal;
    await expect(fetchProfile(token, signal)).resolves.toEqual({
      supertokens_id: subject,
      name: "Ada",
    });
    expect(requests).toHaveLength(1);
    const [request] = requests;
    expect(request?.path).toBe("/v1/auth/profile");
    expect(request?.init).toMatchObject({
      method: "GET",
      cache: "no-store",
      credentials: "omit",
      signal,
    });
    const headers = new Headers(request?.init.headers);
    expect(headers.get("Authorization")).toBe(`Bearer ${token}`);
    expect(headers.get("rid")).toBe("session");
    expect(headers.get("st-auth-mode")).toBe("header");
  });

  it.each([
    [401, answer(401), "Tormvale session is no longer authorised.", 401],
    [403, answer(403, "<html>Forbidden</html>"), "Tormvale session is no longer authorised.", 403],
    [500, answer(500, { success: false }), "Profile request failed with HTTP 500.", 500],
    [404, answer(404), "Profile request failed with HTTP 404.", 404],
    [
      200,
      answer(200, "<html>proxy</html>"),
      "Profile response did not contain a valid profile.",
      502,
    ],
    [
      200,
      answer(200, { success: false, data: { name: "Ada" } }),
      "Profile response did not contain a valid profile.",
      502,
    ],
    [
      200,
      answer(200, { success: "true", data: { name: "Ada" } }),
      "Profile response did not contain a valid profile.",
      502,
    ],
    [200, ok({ email: "a@x.test" }), "Profile response did not contain a valid profile.", 502],
  ])("an answer with HTTP %i fails with its message", async (_, response, message, status) => {
    stubCore(() => response);
    const failure = fetchProfile(token);
    await expect(failure).rejects.toBeInstanceOf(TormvaleApiError);
    await expect(failure).rejects.toMatchObject({ message, status });
  });

  it("refuses a valid answer for a token that names no account", async () => {
    stubCore(() => ok({ name: "Ada" }));
    await expect(fetchProfile(makeToken({ name: "Ada" }))).rejects.toMatchObject({
      message: "Profile response did not contain a valid profile.",
      status: 502,
    });
  });

  it("passes a cancellation on", async () => {
    stubCore(() => "hang");
    const controller = new AbortController();
    const pending = fetchProfile(token, controller.signal);
    controller.abort();
    await expect(pending).rejects.toMatchObject({ name: "AbortError" });
  });
});

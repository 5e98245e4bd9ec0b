import { html, nothing, type TemplateResult } from "lit-html";
import { accountProfileState, authState, cancelLogin, loadAccountProfile, startLogin } from "../account";
import { translate } from "../i18n/translate";
import { styleProps } from "../views/styleProps";
import { globeIcon, googleMark, lockIcon } from "./pieces";
import { PROFILE_PIN_LIMIT } from "./pins";

// What the profile section shows before its grid: the placeholder grid, the sign-in
// gate while no session is held, and the message for a profile that could not be loaded.

export function isSignInGateShown(): boolean {
  return (
    !authState.isAuthenticated ||
    authState.isLoading ||
    authState.isWaitingForBrowser ||
    accountProfileState.loginSuccessAnimating
  );
}

const line = (width: string) => html`<div class="profile-skel-line" ${styleProps({ width })}></div>`;

export function renderProfileSkeleton(look: "locked" | "loading"): TemplateResult {
  const repeat = (count: number, piece: () => TemplateResult) => Array.from({ length: count }, piece);
  return html`<div
    class="profile-bento ${look === "locked" ? "profile-bento--skeleton" : "profile-bento--loading"}"
    aria-hidden="true"
  >
    <section class="profile-block profile-user-card">
      <div class="profile-skel-avatar"></div>
      <div class="profile-skel-info">${["58%", "40%", "92%", "75%"].map(line)}</div>
    </section>
    <section class="profile-block profile-stats-card">
      <div class="profile-skel-stats-grid">${repeat(4, () => html`<div class="profile-skel-stat"></div>`)}</div>
      ${line("28%")}
      <div class="profile-skel-tags">
        ${["48%", "36%", "56%", "30%", "44%", "38%"].map((width) => html`<div class="profile-skel-tag" ${styleProps({ width })}></div>`)}
      </div>
    </section>
    <section class="profile-block profile-friends-card">
      ${line("50%")} ${repeat(3, () => html`<div class="profile-skel-friend"></div>`)}
    </section>
    <section class="profile-block profile-pins-card">
      ${line("28%")}
      <div class="profile-skel-pins">
        ${repeat(PROFILE_PIN_LIMIT, () => html`<div class="profile-skel-pin"></div>`)}
      </div>
    </section>
    <section class="profile-block profile-recent-card">
      ${line("32%")}
      <div class="profile-skel-recent">${repeat(5, () => html`<div class="profile-skel-card"></div>`)}</div>
    </section>
  </div>`;
}

// ---- The sign-in gate ------------------------------------------------------------------------

function gateContents(): TemplateResult {
  if (authState.isLoading) {
    return html`<span class="profile-auth-gate__spinner" role="status" aria-label=${translate("auth.loading")}></span>`;
  }
  if (accountProfileState.loginSuccessAnimating) {
    return html`<div class="profile-auth-gate__icon">${globeIcon()}</div>
      <p class="profile-auth-gate__title">${translate("auth.waitingBrowser")}</p>
      <div class="profile-auth-gate__success-check">
        <svg width="28" height="28" viewBox="0 0 24 24" fill="none" aria-hidden="true">
          <path
            d="M5 12.5l4.5 4.5L19 7.5"
            stroke="rgb(74 222 128)"
            stroke-width="2.5"
            stroke-linecap="round"
            stroke-linejoin="round"
          ></path>
        </svg>
      </div>`;
  }
  if (authState.isWaitingForBrowser) {
    return html`<div class="profile-auth-gate__icon">${globeIcon()}</div>
      <p class="profile-auth-gate__title">${translate("auth.waitingBrowser")}</p>
      <span class="profile-auth-gate__waiting-spinner" role="status" aria-label=${translate("auth.loading")}></span>
      <button type="button" class="profile-auth-gate__cancel" data-cancel-login @click=${cancelLogin}>
        ${translate("auth.cancelLogin")}
      </button>`;
  }
  return html`<div class="profile-auth-gate__icon">${lockIcon()}</div>
    <h2 class="profile-auth-gate__title">${translate("profile.title")}</h2>
    <p class="profile-auth-gate__subtitle">${translate("auth.tagline")}</p>
    ${authState.loginError ? html`<p class="profile-auth-gate__error" role="alert">${translate(authState.loginError)}</p>` : nothing}
    <button
      type="button"
      class="profile-auth-gate__google-btn"
      data-login-provider="google"
      @click=${(event: Event) => void startLogin((event.currentTarget as HTMLElement).dataset.loginProvider ?? "")}
    >
      ${googleMark()}<span>${translate("auth.loginGoogle")}</span>
    </button>`;
}

export function renderSignInGate(): TemplateResult {
  const contracting = accountProfileState.loginSuccessAnimating ? " profile-auth-gate--contracting" : "";
  return html`<div class="section-shell profile-shell profile-shell--locked">
    <div class="profile-shell__scroll">${renderProfileSkeleton("locked")}</div>
    <div class="profile-auth-overlay">
      <div class="profile-auth-gate${contracting}">${gateContents()}</div>
    </div>
  </div>`;
}

// ---- The profile that could not be loaded ------------------------------------------------------

// No profile was cached and the account service did not give one (a failing or
// unreadable answer, or none in time): a short message and a way to ask again,
// over the placeholder grid.
export function renderProfileLoadError(): TemplateResult {
  return html`<div class="section-shell profile-shell profile-shell--locked">
    <div class="profile-shell__scroll">${renderProfileSkeleton("loading")}</div>
    <div class="profile-auth-overlay">
      <div class="profile-auth-gate profile-load-error" role="alert">
        <p class="profile-auth-gate__title">${translate("profile.loadError.message")}</p>
        <button
          type="button"
          class="glass-btn profile-load-error__retry"
          data-profile-retry
          @click=${() => void loadAccountProfile()}
        >
          ${translate("profile.loadError.retry")}
        </button>
      </div>
    </div>
  </div>`;
}
